// SPDX-License-Identifier: GPL-2.0-or-later
// The one record of the windows' widgets.
#include "ui/widgets.h"

window_widgets widgets;
