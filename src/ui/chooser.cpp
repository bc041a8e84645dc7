// SPDX-License-Identifier: GPL-2.0-or-later
// The profile and interface choosers are GTK text combo boxes (the profile
// one with an entry); these wrap GTK's text helpers in std::string.
#include "ui/ui.h"

#include "common/resources.h"

std::string chooser_text(GtkWidget *chooser)
{
    unique_gchar text(gtk_combo_box_get_active_text(GTK_COMBO_BOX(chooser)));
    return text ? text.get() : "";
}

void chooser_append(GtkWidget *chooser, const std::string &text)
{
    gtk_combo_box_append_text(GTK_COMBO_BOX(chooser), text.c_str());
}

void chooser_remove(GtkWidget *chooser, int row)
{
    if (row >= 0)
        gtk_combo_box_remove_text(GTK_COMBO_BOX(chooser), row);
}
