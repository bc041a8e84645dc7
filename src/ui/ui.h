// SPDX-License-Identifier: GPL-2.0-or-later
// User interface: the two windows, the message dialog, the tray icon's
// handlers, window and key events, the settings page, the connection form,
// and how the link's status is shown.
#pragma once

#include <string>

#include <gtk/gtk.h>

#include "profiles/profiles.h"

// The widgets themselves are the user interface's own (ui/widgets.h).

// ---- the windows as start-up and shutdown meet them ----
// The main window with its pages, and the tray icon with its handlers and
// its idle tooltip.
void build_main_window_and_tray();
// Lists the stored profiles in the chooser and loads the last one.
void fill_profile_chooser();
void build_status_window();
void show_main_window();
// Brings the main window up in front, as a second start asks.
void show_main_window_again();
// Nothing paints the windows once the main loop has ended: they go first.
void hide_windows_for_exit();

// ---- windows and dialog ----
// What the widget asks for itself, whatever size request it was given: the
// room its text needs in this language and font.
GtkRequisition own_request(GtkWidget *widget);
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
// How the user ended a message dialog. The values are the dialog's
// response ids, and a caller that prints or compares an answer as a number
// sees these: 2 for OK, 1 for Cancel, -4 when closed otherwise (Escape, the
// window manager). A response the dialog never offers passes through as it
// came.
enum class dialog_answer : gint { ok = 2, cancel = 1, closed = -4 };
dialog_answer message_dialog(const char *text, unsigned delay_seconds, bool with_cancel);
// The same with a second, smaller text below the first (none when empty).
dialog_answer message_dialog_detail(const char *text, const char *detail, unsigned delay_seconds,
                          bool with_cancel);
gboolean auto_ok(gpointer ok_button);

// A message with OK alone.
void tell_user(const char *text);
// A question with OK and Cancel: true when the user pressed OK.
bool user_agrees(const char *question);

// ---- the link's status ----
// The status text, in the status window and the tray icon's tooltip; a
// reason, when there is one, goes below it in the tooltip.
void set_status(const char *text, const char *reason = "");
// The tooltip before any connect: whether a PPPoE link is up.
void show_idle_status();
// A dial attempt runs: the status window in place of the main window.
void show_attempt_started();
// The tray icon's image for a link that is up (the status window goes) or down.
void show_link_up();
void show_link_down();
// The failure dialog, the reason below its text; the main window comes
// back after it, whatever the answer.
void show_link_failed(const char *text, const char *reason);
// The windows have no helper: how to start the dialer that has one, and
// how to join the group allowed to start it.
void show_no_helper();

// ---- the connection form ----
// Text choosers (combo boxes over a list of texts, with or without an
// entry) as the profile and interface choosers use them. The text is the
// entry's for a chooser with an entry, else the active row's (empty when no
// row is active).
std::string chooser_text(GtkWidget *chooser);
void chooser_append(GtkWidget *chooser, const std::string &text);
void chooser_remove(GtkWidget *chooser, int row);
void list_profiles(GtkWidget *chooser);
void on_profile_changed(GtkComboBox *chooser, gpointer data);
void load_active_pro(GtkWidget *chooser);
void on_del_clicked(GtkWidget *button, gpointer data);
// "clicked" handler of the connect button; other callers pass two nulls.
// Reads the form once, hands it to the connect, and shows what the save
// answered.
void connect_ppp(GtkWidget *button, gpointer data);
// Saves the form under the profile named when it differs from the stored
// values, and shows the profile as stored: 1 saved, 0 unchanged, -1 refused.
int save_pro_changed(const std::string &profile);

// The optional interface chooser (absent from the main window).
void fill_iface_combo();
// The interface it names; empty without one.
std::string chosen_iface();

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
// What a check button of the page runs; the number is the one its
// diagnostic lines print ("button 0: share selected .").
enum class setting_kind : int { share = 0, route = 1 };
struct toggle_arg {
    GtkWidget *entry;
    setting_kind kind;
};
GtkWidget *create_setting_page();
const char *default_gateway();
void on_setting_toggled(GtkToggleButton *button, gpointer arg);
void on_gateway_activate(GtkEntry *entry, gpointer data);
