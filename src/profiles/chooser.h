// Text choosers (combo boxes over a list of texts, with or without an
// entry) as the profile and interface choosers use them.
#pragma once

#include <string>

#include <gtk/gtk.h>

// The entry's text for a chooser with an entry, else the active row's text
// (empty when no row is active).
std::string chooser_text(GtkWidget *chooser);
void chooser_append(GtkWidget *chooser, const std::string &text);
void chooser_remove(GtkWidget *chooser, int row);
