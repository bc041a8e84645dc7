// SPDX-License-Identifier: GPL-2.0-or-later
/* The bare window with every widget the dialer's start-up builds, and no
 * dialer logic: the main window's four pages with their form, settings,
 * traffic label and About text, the hidden status window and the tray icon.
 * It tells what of the dialer's start-up memory the widgets alone cost. */
#include <gtk/gtk.h>

// Builds a fixed set of GTK widgets and then idles in the main loop, with no signal handlers
// connected. Each page is filled first and then appended to the notebook, which goes into the main
// window before that window is shown. This helper gives a widget its size and its absolute
// position in one step, so the order of the calls does not affect the layout.
static void place(GtkWidget *fixed, GtkWidget *widget, gint x, gint y, gint width, gint height)
{
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
}

static GtkWidget *fixed_window(int width, int height, const char *title)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(window, width, height);
    gtk_window_set_title(GTK_WINDOW(window), title);
    // A window that cannot be resized takes the size its content asks for, so the size request
    // above acts as a minimum.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    return window;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    GtkWidget *window = fixed_window(300, 170, "ADSL network connecting");
    GtkWidget *notebook = gtk_notebook_new();

    GtkWidget *form = gtk_fixed_new();
    place(form, gtk_combo_box_entry_new_text(), 88, 10, 160, 27);
    place(form, gtk_button_new_with_mnemonic("del"), 250, 10, 20, 24);
    place(form, gtk_entry_new(), 88, 42, 160, 27);
    GtkWidget *password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
    place(form, password, 88, 75, 160, 27);
    // The labels start at 8 and are 80 wide, so they end at 88, where the entry column begins.
    place(form, gtk_label_new("ADSL Name:"), 8, 10, 80, 24);
    place(form, gtk_label_new("Password:"), 8, 75, 80, 24);
    place(form, gtk_label_new("User Name:"), 8, 42, 80, 24);
    place(form, gtk_button_new_with_mnemonic("Disconn"), 168, 105, 60, 28);
    place(form, gtk_button_new_with_mnemonic("connect"), 75, 105, 60, 28);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), form, gtk_label_new("normal"));

    GtkWidget *settings = gtk_fixed_new();
    place(settings, gtk_check_button_new_with_mnemonic("share"), 10, 10, 120, 24);
    place(settings, gtk_check_button_new_with_mnemonic("set route"), 10, 40, 120, 24);
    place(settings, gtk_entry_new(), 10, 70, 160, 27);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), settings, gtk_label_new("Seting"));

    GtkWidget *traffic = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(traffic), gtk_label_new(""), 10, 20);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), traffic, gtk_label_new("Netstatus"));

    GtkWidget *about = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(about)), "ABOUT_THINGS\n", -1);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(about), FALSE);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), about, gtk_label_new("About"));

    gtk_container_add(GTK_CONTAINER(window), notebook);
    // Built and filled but never shown: the show_all call below reaches only the main window and
    // its children.
    GtkWidget *status = fixed_window(200, 25, "connection status");
    gtk_container_add(GTK_CONTAINER(status), gtk_label_new("\nLabel"));
    gtk_status_icon_new_from_stock("gtk-refresh");
    gtk_widget_show_all(window);
    // Nothing here quits the loop, not even closing the window, so the process stays up until it
    // is ended from outside.
    gtk_main();
    return 0;
}
