// SPDX-License-Identifier: GPL-2.0-or-later
// The link as the windows show it: start-up points this at them.
#include "connection/connection.h"

link_view link_hooks;
