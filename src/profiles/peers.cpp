// SPDX-License-Identifier: GPL-2.0-or-later
// A profile is a pppd peer file in the peers directory, named after the
// profile; pppd reads its options from there when called with that name.
// The files are root's: the form asks the helper to list, read and delete
// them.
#include "profiles/internal.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "wire/client.h"
#include "wire/resources.h"
#include "wire/settings.h"
#include "profiles/profiles.h"
#include "ui/ui.h"

bool refuse_profile_name(const std::string &name, const char *who)
{
    if (is_profile_name(name))
        return false;
    g_printerr("%s: \"%s\" is not a profile name, refused .\n", who, escaped_name(name).c_str());
    message_dialog(_("A profile name holds 1 to 32 characters: the letters A to Z and a to z, "
                     "the digits 0 to 9, the dot (.), the underscore (_) and the hyphen (-). "
                     "It does not begin with a dot or a hyphen."),
                   0, false);
    return true;
}

void list_profiles(GtkWidget *chooser)
{
    helper_reply reply = ask_helper(request_kind::list_profiles);
    // The helper has said why when the directory cannot be listed.
    if (!reply.done)
        exit(1);
    for (const auto &name : reply.fields)
        chooser_append(chooser, name);
    int count = static_cast<int>(reply.fields.size());
    // Activating the last row loads it into the form through "changed".
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), count > 0 ? count - 1 : 0);
}

void on_profile_changed(GtkComboBox *chooser, gpointer)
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

namespace {

// pppd's files hold bytes; GTK takes only UTF-8 and silently cuts a text at
// its first byte that is none, so the form would differ from the stored
// value and a connect would save the cut text. Such a text is shown repaired
// and stored as shown: an unchanged form saves nothing over the file.
std::string shown_text(const std::string &text, const char *what)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    g_printerr("load_active_pro(): the %s is not UTF-8, shown repaired .\n", what);
    unique_gchar valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    return valid.get();
}

void show_form(const std::string &user, const std::string &password)
{
    ppp_conf.username = shown_text(user, "user name");
    ppp_conf.passwd = password;
    gtk_entry_set_text(GTK_ENTRY(user_entry), ppp_conf.username.c_str());
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), ppp_conf.passwd.c_str());
}

} // namespace

void load_active_pro(GtkWidget *chooser)
{
    std::string profile = chooser_text(chooser);
    if (!is_profile_name(profile)) {
        // Read nothing, as for a missing profile; the text may still be
        // on its way to a good name, so there is no dialog here.
        g_print("load_active_pro(): \"%s\" is not a profile name, not loaded .\n",
                escaped_name(profile).c_str());
        show_form({}, {});
        return;
    }
    // The helper prints what it read and tells whether a password is
    // stored; the password itself stays root's.
    helper_reply reply = ask_helper(request_kind::load_profile, {profile});
    // Only a profile whose file can be read becomes the active one.
    if (reply.done && reply.field(0) == "1")
        ppp_conf.adslname = profile;
    if (reply.done && reply.field(1) == "1")
        show_form(reply.field(2), reply.field(3) == "1" ? PASSWORD_PLACEHOLDER : "");
    else
        show_form({}, {});
    g_print("I'm OK in load_pro_active .\n");
}

namespace {

void delete_chosen_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (refuse_profile_name(profile, "on_del_clicked()"))
        return;
    ask_helper(request_kind::delete_profile, {profile});
    // Typed text has no row: row 0 is shown then and no row goes.
    GtkComboBox *chooser = GTK_COMBO_BOX(profile_combo);
    int removed = gtk_combo_box_get_active(chooser);
    gtk_combo_box_set_active(chooser, removed + 1);
    chooser_remove(profile_combo, removed);
}

} // namespace

void on_del_clicked(GtkWidget *, gpointer)
{
    try {
        delete_chosen_profile();
    } catch (const std::exception &e) {
        g_printerr("on_del_clicked: %s\n", e.what());
    }
}
