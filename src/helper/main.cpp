// SPDX-License-Identifier: GPL-2.0-or-later
// corvane-helper: the root side of the dialer. It serves the one windows
// process on the other end of descriptor 3 and ends when that end closes.
#include "helper/helper.h"

int main()
{
    return helper_main();
}
