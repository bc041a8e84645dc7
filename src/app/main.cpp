// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/app.h"

// Hands the arguments to corvane_main and returns its result as exit status.
int main(int argc, char **argv)
{
    return corvane_main(argc, argv);
}
