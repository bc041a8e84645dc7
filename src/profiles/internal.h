// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces shared by the files of this folder (and by its tests): the text
// choosers and the optional interface chooser.
#pragma once

#include <string>

#include <gtk/gtk.h>

// Text choosers (combo boxes over a list of texts, with or without an
// entry) as the profile and interface choosers use them; chooser_text is in
// profiles.h.
void chooser_append(GtkWidget *chooser, const std::string &text);
void chooser_remove(GtkWidget *chooser, int row);

// Optional chooser of the interface; the main window has none, so it stays
// absent unless a window builder creates it.
extern GtkWidget *iface_combo;
// The interface the chooser names for a new peer file's plugin line; empty
// for the helper's own rule.
std::string plugin_iface_choice();
