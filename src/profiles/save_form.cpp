// SPDX-License-Identifier: GPL-2.0-or-later
// Saving the form when the user connects: the peer file and both secrets
// files follow the form whenever it differs from what was last loaded or
// saved, unless a value cannot be stored safely. The helper writes them.
#include <string>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "profiles/last_stored.h"
#include "client/client.h"
#include "common/resources.h"
#include "client/settings.h"

namespace {

// Tells the user which field cannot be stored; the values themselves are
// never printed.
bool refuse_unstorable(const std::string &user, const std::string &password)
{
    bool user_ok = is_storable_user(user), password_ok = is_storable_password(password);
    if (user_ok && password_ok)
        return false;
    if (!user_ok)
        g_printerr("save_pro_changed: the user name cannot be stored .\n");
    if (!password_ok)
        g_printerr("save_pro_changed: the password cannot be stored .\n");
    const char *text =
        !user_ok && !password_ok
            ? _("Neither the user name nor the password can be stored: they may not hold a "
                "double quote, a backslash or a control character, nor be longer than 255 "
                "bytes; the user name may not be \"*\" alone, and the password may not begin "
                "with \"@\". Nothing was saved.")
        : !user_ok
            ? _("The user name cannot be stored: it holds a double quote, a backslash or a "
                "control character, is longer than 255 bytes, or is \"*\" alone. Nothing was "
                "saved.")
            : _("The password cannot be stored: it holds a double quote, a backslash or a "
                "control character, is longer than 255 bytes, or begins with \"@\". Nothing "
                "was saved.");
    form_hooks.tell(text);
    return true;
}

// Tells the user which file could not be written; the form keeps its values
// and the stored ones stay, so the next connect tries the save again. The
// reason is shown in the user's language where the catalogue has it.
void report_unsaved(const std::string &path, const unsaved_reason &reason)
{
    g_printerr("save_pro_changed: %s could not be written : %s .\n", path.c_str(),
               unsaved_text(reason).c_str());
    unique_gchar text(g_strdup_printf(_("The profile could not be saved: %s could not be written "
                                        "(%s). Nothing was dialled."),
                                      path.c_str(), unsaved_words(reason).c_str()));
    form_hooks.tell(text.get());
}

} // namespace

form_save save_form_values(const form_values &form)
{
    const std::string &profile = form.profile, &user = form.user, &password = form.password;
    if (!is_profile_name(profile)) {
        g_printerr("save_pro_changed(): \"%s\" is not a profile name, nothing saved .\n",
                   escaped_name(profile).c_str());
        return refused_save();
    }
    g_print("username:%-25s--%25s\n", user.c_str(), last_stored_to_set().username.c_str());
    g_print("adslname:%-25s--%25s\n", profile.c_str(), last_stored_to_set().adslname.c_str());
    if (user == last_stored_to_set().username && password == last_stored_to_set().passwd && profile == last_stored_to_set().adslname)
        return form_save{};
    // The placeholder untouched: the password stored stays, under the user
    // the form now names.
    bool keep = password == PASSWORD_PLACEHOLDER && last_stored_to_set().passwd == PASSWORD_PLACEHOLDER;
    if (refuse_unstorable(user, keep ? std::string() : password))
        return refused_save();
    g_print("save_pro_changed().\n");
    // The helper writes the peer file, takes the previous user's lines out
    // of both secrets files and writes the user's line into both.
    auto saved = helper_save_form({.profile = profile, .user = user,
                                   .password = keep ? std::string() : password,
                                   .iface = form.iface, .keep = keep});
    if (!saved.done())
        return refused_save();
    if (saved.reply->outcome == save_outcome::failed) {
        report_unsaved(saved.reply->path, saved.reply->reason);
        return refused_save();
    }
    // The helper read the profile back, as a load does.
    take_loaded(profile, saved.reply->loaded);
    form_save answer{.result = 1, .created = saved.reply->outcome == save_outcome::created,
                     .shown = shown_loaded()};
    // The form shows what the load showed: the placeholder for any stored
    // password.
    last_stored_to_set().passwd = keep || !password.empty() ? PASSWORD_PLACEHOLDER : "";
    last_stored_to_set().username = user;
    last_stored_to_set().adslname = profile;
    return answer;
}
