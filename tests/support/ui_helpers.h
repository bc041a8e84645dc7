// SPDX-License-Identifier: GPL-2.0-or-later
// GTK helpers for the user-interface tests: finding widgets by what they
// show, synthesised events, the catalogue, and running the real main loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

// Points the "corvane" catalogue at the build tree's compiled translations
// and switches this process to a real locale ("en_US.UTF-8", "zh_CN.UTF-8"),
// as LC_ALL and through setlocale; nullptr leaves the texts untranslated.
// A locale that is not installed fails the test.
void ui_use_catalogue(const char *locale);

// Every widget below root, depth first (root excluded).
std::vector<GtkWidget *> ui_descendants(GtkWidget *root);
// The first descendant of root that is a label showing text, or nullptr.
GtkWidget *ui_find_label(GtkWidget *root, const std::string &text);
// The button (of any kind) whose own label, or a label inside it, reads text.
GtkWidget *ui_find_button(GtkWidget *root, const std::string &text);
// Text shown by a button: its own label or the first label inside it.
std::string ui_button_text(GtkWidget *button);
// The window has been given the size it asks for, and shows (after what is
// pending has been dispatched).
bool ui_window_settled(GtkWidget *window);
// The window as it shows, saved as NAME.png into CORVANE_SCREENSHOT_DIR when
// that is set (for a person to look at); nothing otherwise.
void ui_save_screenshot(GtkWidget *window, const std::string &name);
// x and y of a child of a fixed-position container.
std::pair<int, int> ui_fixed_position(GtkWidget *fixed, GtkWidget *child);
std::pair<int, int> ui_size_request(GtkWidget *widget);
// Text of a notebook page's tab.
std::string ui_tab_text(GtkWidget *book, int page);
// The dialogs mapped on screen now, and the first of them (or nullptr).
std::vector<GtkWidget *> ui_dialogs();
GtkWidget *ui_find_dialog();
// The text a dialog shows: its labels outside the buttons and its text views.
std::string ui_dialog_text(GtkWidget *dialog);
enum class ui_answer { ok, cancel, closed };
// Answers a dialog as a user would: a click on its stock OK or Cancel button,
// or a close request. False when it has no such button.
bool ui_answer_dialog(GtkWidget *dialog, ui_answer how);
// The popped-up menu currently shown, or nullptr.
GtkWidget *ui_find_popup_menu();

// A key press on widget's window, delivered through GTK's own dispatch.
void ui_send_key(GtkWidget *window, guint keyval, guint state = 0);
GdkEventKey ui_key_event(GtkWidget *window, guint keyval, guint state = 0);
// A close request from the window manager, delivered through GTK.
void ui_send_delete(GtkWidget *window);

// Runs fn inside gtk_main() and reports whether it told the loop to end.
bool ui_runs_to_quit(const std::function<void()> &fn);

// Puts the profile chooser (with its entry) and the user and password
// entries in a main_window of their own, as the connection and profile code
// reach them, unless something has built them already.
void ui_build_form();
// Builds the dialer's two windows and tray icon once per test program, as
// start-up does; the traffic tick is taken away so that only the interface
// runs.
void ui_build_windows();
// Points the online test at a fixture table: with or without a session.
void ui_set_session(bool up);
// Puts a profile, user and password into the form without loading anything.
void ui_fill_form(const char *profile, const char *user, const char *password);
