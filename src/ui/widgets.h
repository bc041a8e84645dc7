// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' widgets, created once at start-up and kept for the program's
// life. Only the user interface's own files reach them: the other folders
// ask ui.h's functions, and are told of the link and the form through
// values, never through a widget.
#pragma once

#include <gtk/gtk.h>

struct window_widgets {
    GtkWidget *main_window = nullptr;      // the four pages
    GtkWidget *notebook = nullptr;         // pages by index: normal, Seting, Netstatus, About
    GtkWidget *profile_combo = nullptr;    // the profile chooser, with its entry
    GtkWidget *user_entry = nullptr;
    GtkWidget *passwd_entry = nullptr;
    GtkWidget *status_window = nullptr;    // shown while a dial attempt runs
    GtkWidget *status_label = nullptr;     // its text
    GtkWidget *netstatus_label = nullptr;  // the traffic text of the "Netstatus" page
    GtkStatusIcon *status_icon = nullptr;  // the tray icon
    // The optional interface chooser: the main window has none, so it stays
    // absent unless a window builder creates it.
    GtkWidget *iface_combo = nullptr;
    // The tray's popup menu while it is open, else the last one shown.
    GtkWidget *tray_menu = nullptr;
};
extern window_widgets widgets;

// The names the windows' code calls them by.
inline GtkWidget *&main_window = widgets.main_window;
inline GtkWidget *&notebook = widgets.notebook;
inline GtkWidget *&profile_combo = widgets.profile_combo;
inline GtkWidget *&user_entry = widgets.user_entry;
inline GtkWidget *&passwd_entry = widgets.passwd_entry;
inline GtkWidget *&status_window = widgets.status_window;
inline GtkWidget *&status_label = widgets.status_label;
inline GtkWidget *&netstatus_label = widgets.netstatus_label;
inline GtkStatusIcon *&status_icon = widgets.status_icon;
inline GtkWidget *&iface_combo = widgets.iface_combo;
