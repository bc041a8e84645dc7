// SPDX-License-Identifier: GPL-2.0-or-later
/* The start-up baseline: a bare GTK+ 2 program with the dialer's main window
 * as a user first sees it (same size and title, a notebook of four pages)
 * and a tray icon, and nothing else. */
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    static const char *const tabs[] = {"normal", "Seting", "Netstatus", "About"};
    gtk_init(&argc, &argv);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(window, 300, 170);
    gtk_window_set_title(GTK_WINDOW(window), "ADSL network connecting");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    GtkWidget *notebook = gtk_notebook_new();
    for (unsigned i = 0; i < G_N_ELEMENTS(tabs); ++i)
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_fixed_new(), gtk_label_new(tabs[i]));
    gtk_container_add(GTK_CONTAINER(window), notebook);
    gtk_status_icon_new_from_stock("gtk-refresh");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
