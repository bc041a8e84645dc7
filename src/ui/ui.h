// SPDX-License-Identifier: GPL-2.0-or-later
// User interface: the two windows, the message dialog, the tray icon's
// handlers, window and key events, and the settings page.
#pragma once

#include <gtk/gtk.h>

// Widget handles, created once at start-up and kept for the program's life.
extern GtkWidget *main_window;
extern GtkWidget *notebook;
extern GtkWidget *profile_combo;
extern GtkWidget *user_entry;
extern GtkWidget *passwd_entry;
extern GtkWidget *status_window;
extern GtkWidget *status_label;
extern GtkWidget *netstatus_label;
extern GtkStatusIcon *status_icon;

// ---- windows and dialog ----
GtkWidget *create_main_window();
GtkWidget *create_status_window();
GtkWidget *create_notebook(GtkWidget *page0, GtkWidget *page1);
void add_notebook_page(GtkWidget *book, GtkWidget *page, const char *tab_text);
GtkWidget *create_netstatus_page();
// The traffic tick's timer callback, given the label to show its text in
// (none: the text is made but shown nowhere). FALSE, which ends the timer,
// only when the device statistics cannot be opened.
gboolean update_netstatus(gpointer label);
GtkWidget *create_about_page();
// Answers 2 for OK, 1 for Cancel, -4 when closed otherwise.
int message_dialog(const char *text, unsigned delay_seconds, bool with_cancel);
// The same with a second, smaller text below the first (none when empty).
int message_dialog_detail(const char *text, const char *detail, unsigned delay_seconds,
                          bool with_cancel);
gboolean auto_ok(gpointer ok_button);

// ---- tray icon, menu and window events ----
void on_tray_activate(GtkStatusIcon *icon, gpointer data);
void on_tray_popup(GtkStatusIcon *icon, guint button, guint time, gpointer data);
void on_connect_item(GtkMenuItem *item, gpointer flag);
void on_show_item(GtkMenuItem *item, gpointer flag);
void on_quit_item(GtkMenuItem *item, gpointer data);
gboolean on_main_delete(GtkWidget *window, GdkEvent *event, gpointer data);
gboolean on_status_delete(GtkWidget *window, GdkEvent *event, gpointer data);
void on_disconn_clicked(GtkWidget *button, gpointer data);
gboolean on_key_press(GtkWidget *window, GdkEventKey *event, gpointer notebook);

// ---- settings page ----
struct toggle_arg {
    GtkWidget *entry;
    int kind;
};
GtkWidget *create_setting_page();
const char *default_gateway();
void on_setting_toggled(GtkToggleButton *button, gpointer arg);
void on_gateway_activate(GtkEntry *entry, gpointer data);
