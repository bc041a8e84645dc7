// SPDX-License-Identifier: GPL-2.0-or-later
// The form as this code reaches it: start-up points it at the windows.
#include "profiles/profiles.h"

form_view form_hooks;
