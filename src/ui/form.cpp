// SPDX-License-Identifier: GPL-2.0-or-later
// The connection form: the profile chooser with its entry, the user name and
// the password. It shows what the profiles code loads, and hands it what
// the user typed.
#include "ui/ui.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <glib.h>

#include "connection/connection.h"
#include "profiles/profiles.h"
#include "client/client.h"
#include "client/settings.h"

void list_profiles(GtkWidget *chooser)
{
    std::vector<std::string> names = stored_profiles();
    for (const auto &name : names)
        chooser_append(chooser, name);
    int count = static_cast<int>(names.size());
    // Activating the last row loads it into the form through "changed".
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), count > 0 ? count - 1 : 0);
}

namespace {

// How often a queued change of profile looks whether the helper is free.
constexpr guint QUEUED_LOAD_POLL_MS = 20;

bool load_queued = false;

void load_chosen(GtkComboBox *chooser)
{
    try {
        load_active_pro(GTK_WIDGET(chooser));
    } catch (const std::bad_alloc &) {
        g_print("load_active_pro:Malloc():%s !\n", std::strerror(ENOMEM));
        exit(255);
    } catch (const std::exception &e) {
        g_printerr("load_active_pro: %s\n", e.what());
    }
}

// Loads what the chooser names by now, once the helper is free: a change
// that came while it was at work on something else waits for it.
gboolean load_when_free(gpointer chooser)
{
    if (helper_busy()) {
        g_timeout_add(QUEUED_LOAD_POLL_MS, load_when_free, chooser);
        return G_SOURCE_REMOVE;
    }
    load_queued = false;
    load_chosen(GTK_COMBO_BOX(chooser));
    return G_SOURCE_REMOVE;
}

} // namespace

// Within the main loop the load comes right after the change, before the
// next event, but never inside it: the main loop runs while the helper
// answers, and the entry must not take the next key while it is still
// inserting the last one. Changes made meanwhile are loaded together, as
// the chooser names them then.
void on_profile_changed(GtkComboBox *chooser, gpointer)
{
    if (g_main_depth() == 0) {
        load_chosen(chooser);
        return;
    }
    if (!load_queued)
        g_idle_add_full(G_PRIORITY_HIGH, load_when_free, chooser, nullptr);
    load_queued = true;
}

void load_active_pro(GtkWidget *chooser)
{
    bool named = read_profile(chooser_text(chooser));
    gtk_entry_set_text(GTK_ENTRY(user_entry), ppp_conf.username.c_str());
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), ppp_conf.passwd.c_str());
    if (named)
        g_print("I'm OK in load_pro_active .\n");
}

namespace {

void delete_chosen_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (refuse_profile_name(profile, "on_del_clicked()"))
        return;
    remove_stored_profile(profile);
    // Typed text has no row: row 0 is shown then and no row goes.
    GtkComboBox *chooser = GTK_COMBO_BOX(profile_combo);
    int removed = gtk_combo_box_get_active(chooser);
    gtk_combo_box_set_active(chooser, removed + 1);
    chooser_remove(profile_combo, removed);
}

} // namespace

void on_del_clicked(GtkWidget *, gpointer)
{
    if (refuse_while_busy("on_del_clicked()"))
        return;
    try {
        delete_chosen_profile();
    } catch (const std::exception &e) {
        g_printerr("on_del_clicked: %s\n", e.what());
    }
}

std::string chosen_profile()
{
    return chooser_text(profile_combo);
}

std::string entered_user()
{
    return gtk_entry_get_text(GTK_ENTRY(user_entry));
}

std::string entered_password()
{
    return gtk_entry_get_text(GTK_ENTRY(passwd_entry));
}

void add_profile_row(const std::string &name)
{
    chooser_append(profile_combo, name);
}

void reload_form()
{
    load_active_pro(profile_combo);
}
