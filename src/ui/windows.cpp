// SPDX-License-Identifier: GPL-2.0-or-later
// The main window with its four pages and the small status window. Both are
// built once, wired, and left hidden: start-up and the handlers show them.
#include "ui/ui.h"

#include "connection/connection.h"
#include "profiles/profiles.h"
#include <glib/gi18n-lib.h>

namespace {

constexpr gunichar BULLET = 0x2022;

// Every widget of the form is visible from birth, so a plain show of the
// window (no show-all) displays it complete.
void place(GtkWidget *fixed, GtkWidget *widget, gint x, gint y, gint width, gint height)
{
    gtk_widget_set_size_request(widget, width, height);
    gtk_fixed_put(GTK_FIXED(fixed), widget, x, y);
    gtk_widget_show(widget);
}

// A button whose mnemonic label stays at its natural size, centred.
GtkWidget *labelled_button(const char *text)
{
    GtkWidget *button = gtk_button_new();
    GtkWidget *alignment = gtk_alignment_new(0.5, 0.5, 0, 0);
    GtkWidget *box = gtk_hbox_new(FALSE, 2);
    GtkWidget *label = gtk_label_new_with_mnemonic(text);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(alignment), box);
    gtk_container_add(GTK_CONTAINER(button), alignment);
    gtk_widget_show(label);
    gtk_widget_show(box);
    gtk_widget_show(alignment);
    return button;
}

void build_form(GtkWidget *page, GtkWidget **connect_button, GtkWidget **disconn_button,
                GtkWidget **del_button)
{
    profile_combo = gtk_combo_box_entry_new_text();
    place(page, profile_combo, 88, 10, 160, 27);
    gtk_entry_set_max_length(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(profile_combo))),
                             PROFILE_NAME_MAX);

    *del_button = gtk_button_new_with_mnemonic(_("del"));
    place(page, *del_button, 250, 10, 20, 24);

    user_entry = gtk_entry_new();
    place(page, user_entry, 88, 42, 160, 27);

    passwd_entry = gtk_entry_new();
    place(page, passwd_entry, 88, 75, 160, 27);
    gtk_entry_set_visibility(GTK_ENTRY(passwd_entry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(passwd_entry), BULLET);

    place(page, gtk_label_new(_("ADSL Name:")), 8, 10, 80, 24);
    place(page, gtk_label_new(_("Password:")), 8, 75, 80, 24);
    place(page, gtk_label_new(_("User Name:")), 8, 42, 80, 24);

    *disconn_button = labelled_button(_("Disconn"));
    place(page, *disconn_button, 168, 105, 60, 28);
    *connect_button = labelled_button(_("connect"));
    place(page, *connect_button, 75, 105, 60, 28);
}

// Both windows are of one fixed size, centred on the screen.
GtkWidget *new_fixed_window(int width, int height, const char *title)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_size_request(window, width, height);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    return window;
}

} // namespace

GtkWidget *create_notebook(GtkWidget *page0, GtkWidget *page1)
{
    GtkWidget *book = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page0, gtk_label_new(_("normal")));
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page1, gtk_label_new(_("Seting")));
    return book;
}

void add_notebook_page(GtkWidget *book, GtkWidget *page, const char *tab_text)
{
    if (tab_text == nullptr)
        return;
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page, gtk_label_new(tab_text));
    gtk_widget_show(page);
}

GtkWidget *create_about_page()
{
    const char *text = _("ABOUT_THINGS\n");
    GtkWidget *view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    return view;
}

GtkWidget *create_main_window()
{
    GtkWidget *window = new_fixed_window(300, 170, _("ADSL network connecting"));

    GtkWidget *normal_page = gtk_fixed_new();
    gtk_widget_show(normal_page);
    GtkWidget *setting_page = create_setting_page();
    notebook = create_notebook(normal_page, setting_page);
    add_notebook_page(notebook, create_netstatus_page(), _("Netstatus"));
    add_notebook_page(notebook, create_about_page(), _("About"));
    gtk_widget_show(notebook);
    gtk_container_add(GTK_CONTAINER(window), notebook);

    GtkWidget *connect_button, *disconn_button, *del_button;
    build_form(normal_page, &connect_button, &disconn_button, &del_button);

    g_signal_connect(window, "delete_event", G_CALLBACK(on_main_delete), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), notebook);
    g_signal_connect(disconn_button, "clicked", G_CALLBACK(on_disconn_clicked), nullptr);
    g_signal_connect(connect_button, "clicked", G_CALLBACK(connect_ppp), nullptr);
    g_signal_connect(profile_combo, "changed", G_CALLBACK(on_profile_changed), nullptr);
    g_signal_connect(del_button, "clicked", G_CALLBACK(on_del_clicked), nullptr);
    return window;
}

GtkWidget *create_status_window()
{
    GtkWidget *window = new_fixed_window(200, 25, _("connection status"));

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(box);
    gtk_container_add(GTK_CONTAINER(window), box);

    status_label = gtk_label_new(_("\nLabel"));
    gtk_widget_show(status_label);
    gtk_box_pack_start(GTK_BOX(box), status_label, FALSE, FALSE, 0);
    gtk_label_set_justify(GTK_LABEL(status_label), GTK_JUSTIFY_CENTER);

    g_signal_connect(window, "delete_event", G_CALLBACK(on_status_delete), nullptr);
    return window;
}
