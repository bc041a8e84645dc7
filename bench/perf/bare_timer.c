// SPDX-License-Identifier: GPL-2.0-or-later
/* The idle baseline: a bare GTK+ 2 program in the tray (a status icon, no
 * window) whose two-second timer reads /proc/net/dev, as the dialer's tick
 * does, and does nothing with it.
 *
 *   bare_timer [COUNT_LOG]
 *
 * With COUNT_LOG the tick also tries to open that file, as the dialer's
 * offline tick tries its count log, and says on standard error when it
 * cannot. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <gtk/gtk.h>

static gboolean on_tick(gpointer data)
{
    const char *count_log = data;
    FILE *f = fopen("/proc/net/dev", "r");
    if (!f)
        return TRUE;
    char line[512];
    while (fgets(line, sizeof line, f)) {
    }
    fclose(f);
    if (count_log) {
        FILE *log = fopen(count_log, "r");
        if (log)
            fclose(log);
        else
            fprintf(stderr, "fopen():%s:%s .\n", count_log, strerror(errno));
    }
    return TRUE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    gtk_status_icon_new_from_stock("gtk-refresh");
    g_timeout_add_seconds(2, on_tick, argc > 1 ? argv[1] : NULL);
    gtk_main();
    return 0;
}
