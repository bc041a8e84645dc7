// SPDX-License-Identifier: GPL-2.0-or-later
// Test entry point: GTK is started when a display is there, so in-process
// tests drive the real widgets; tests that need none run without it.
// The tests run the real pppd path, poff, tail and mount, and rewrite /etc/ppp
// and the pid file: outside the sandbox that would be the machine's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/app.h"
#include "support/support.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!in_sandbox()) {
        fprintf(stderr, "%s: refusing to run outside tests/support/sandbox (ctest runs it there)\n",
                argv[0]);
        return 1;
    }
    if (g_getenv("DISPLAY") != nullptr && !gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "cannot open display %s\n", g_getenv("DISPLAY"));
        return 1;
    }
    // As start-up does: the link and the form show themselves in the
    // windows the tests build.
    hook_up_views();
    return RUN_ALL_TESTS();
}
