// SPDX-License-Identifier: GPL-2.0-or-later
// The widget handles every subsystem reaches: created once at start-up and
// kept until the program ends.
#include "ui/ui.h"

GtkWidget *main_window;
GtkWidget *notebook;
GtkWidget *profile_combo;
GtkWidget *user_entry;
GtkWidget *passwd_entry;
GtkWidget *status_window;
GtkWidget *status_label;
GtkWidget *netstatus_label;
GtkStatusIcon *status_icon;
