// SPDX-License-Identifier: GPL-2.0-or-later
// A profile is a pppd peer file in the peers directory, named after the
// profile; pppd reads its options from there when called with that name.
// The files are root's: the helper lists, reads and deletes them.
#include "profiles/last_stored.h"

#include <cstdlib>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "client/client.h"
#include "common/resources.h"
#include "client/settings.h"

bool refuse_profile_name(const std::string &name, const char *who)
{
    if (is_profile_name(name))
        return false;
    g_printerr("%s: \"%s\" is not a profile name, refused .\n", who, escaped_name(name).c_str());
    form_hooks.tell(_("A profile name holds 1 to 32 characters: the letters A to Z and a to z, "
                      "the digits 0 to 9, the dot (.), the underscore (_) and the hyphen (-). "
                      "It does not begin with a dot or a hyphen."));
    return true;
}

std::vector<std::string> stored_profiles()
{
    auto listed = helper_list_profiles();
    // The helper has said why when the directory cannot be listed.
    if (!listed.done())
        exit(1);
    return listed.reply->names;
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

void take_values(const std::string &user, const std::string &password)
{
    last_stored_to_set().username = shown_text(user, "user name");
    last_stored_to_set().passwd = password;
}

} // namespace

bool read_profile(const std::string &profile)
{
    if (!is_profile_name(profile)) {
        // Read nothing, as for a missing profile; the text may still be
        // on its way to a good name, so there is no dialog here.
        g_print("load_active_pro(): \"%s\" is not a profile name, not loaded .\n",
                escaped_name(profile).c_str());
        take_values({}, {});
        return false;
    }
    // The helper prints what it read and tells whether a password is
    // stored; the password itself stays root's.
    auto loaded = helper_load_profile(profile);
    take_loaded(profile, loaded.reply.value_or(load_profile_reply{}));
    return true;
}

void take_loaded(const std::string &profile, const load_profile_reply &found)
{
    // Only a profile whose file can be read becomes the active one.
    if (found.readable)
        last_stored_to_set().adslname = profile;
    if (found.user)
        take_values(*found.user, found.password_stored ? PASSWORD_PLACEHOLDER : "");
    else
        take_values({}, {});
}

shown_values shown_loaded()
{
    g_print("I'm OK in load_pro_active .\n");
    return {last_stored_to_set().username, last_stored_to_set().passwd};
}

shown_values load_stored(const std::string &profile)
{
    if (!read_profile(profile))
        return {last_stored_to_set().username, last_stored_to_set().passwd};
    return shown_loaded();
}

void remove_stored_profile(const std::string &profile)
{
    helper_delete_profile(profile);
}
