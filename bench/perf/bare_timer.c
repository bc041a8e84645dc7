/* The idle baseline: a bare GTK+ 2 program in the tray (a status icon, no
 * window) whose two-second timer reads /proc/net/dev, as the dialer's tick
 * does, and does nothing with it. */
#include <stdio.h>

#include <gtk/gtk.h>

static gboolean on_tick(gpointer data)
{
    (void)data;
    FILE *f = fopen("/proc/net/dev", "r");
    if (!f)
        return TRUE;
    char line[512];
    while (fgets(line, sizeof line, f)) {
    }
    fclose(f);
    return TRUE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    gtk_status_icon_new_from_stock("gtk-refresh");
    g_timeout_add_seconds(2, on_tick, NULL);
    gtk_main();
    return 0;
}
