// Test entry point: GTK is started when a display is there, so in-process
// tests drive the real widgets; tests that need none run without it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (g_getenv("DISPLAY") != nullptr && !gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "cannot open display %s\n", g_getenv("DISPLAY"));
        return 1;
    }
    return RUN_ALL_TESTS();
}
