// Saving the form when the user connects: the peer file and both secrets
// files follow the form whenever it differs from what was last loaded or
// saved, unless a value cannot be stored safely.
#include <string>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "app/app.h"
#include "app/resources.h"
#include "profiles/profiles.h"
#include "profiles/internal.h"
#include "ui/ui.h"

bool is_storable(const std::string &text)
{
    // pppd reads secrets and options as words: a quote would end the quoted
    // word, a backslash escapes, a line end starts another entry.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c == '"' || c == '\\' || g_unichar_iscntrl(c))
            return false;
    }
    return true;
}

namespace {

// Tells the user which field cannot be stored; the values themselves are
// never printed.
bool refuse_unstorable(const std::string &user, const std::string &password)
{
    bool user_ok = is_storable(user), password_ok = is_storable(password);
    if (user_ok && password_ok)
        return false;
    if (!user_ok)
        g_printerr("save_pro_changed: the user name holds a character that cannot be stored .\n");
    if (!password_ok)
        g_printerr("save_pro_changed: the password holds a character that cannot be stored .\n");
    const char *text =
        !user_ok && !password_ok
            ? _("The user name and the password hold a character that cannot be stored "
                "(a double quote, a backslash or a control character). Nothing was saved.")
        : !user_ok
            ? _("The user name holds a character that cannot be stored "
                "(a double quote, a backslash or a control character). Nothing was saved.")
            : _("The password holds a character that cannot be stored "
                "(a double quote, a backslash or a control character). Nothing was saved.");
    message_dialog(text, 0, false);
    return true;
}

// Tells the user which file could not be written; the form keeps its values
// and the stored ones stay, so the next connect tries the save again.
void report_unsaved(const write_result &failure)
{
    g_printerr("save_pro_changed: %s could not be written : %s .\n", failure.path.c_str(),
               failure.reason.c_str());
    unique_gchar text(g_strdup_printf(_("The profile could not be saved: %s could not be written "
                                        "(%s). Nothing was dialled."),
                                      failure.path.c_str(), failure.reason.c_str()));
    message_dialog(text.get(), 0, false);
}

// The writes of a save, in order; the first that fails stops the rest, so
// that no later step builds on a file that was left as it was.
write_result write_form(const std::string &profile, const std::string &user,
                        const std::string &password, const std::string &old_user)
{
    if (write_result r = save_profile(user, profile); !r.ok())
        return r;
    for (const char *secrets : {CHAP_SECRETS, PAP_SECRETS})
        if (write_result r = remove_old_user(secrets, old_user); !r.ok())
            return r;
    for (const char *secrets : {CHAP_SECRETS, PAP_SECRETS})
        if (write_result r = write_password_file(user, password, secrets); !r.ok())
            return r;
    return {};
}

} // namespace

int save_pro_changed(const std::string &profile)
{
    std::string user = gtk_entry_get_text(GTK_ENTRY(user_entry));
    std::string password = gtk_entry_get_text(GTK_ENTRY(passwd_entry));
    g_print("username:%-25s--%25s\n", user.c_str(), ppp_conf.username.c_str());
    g_print("adslname:%-25s--%25s\n", profile.c_str(), ppp_conf.adslname.c_str());
    if (user == ppp_conf.username && password == ppp_conf.passwd && profile == ppp_conf.adslname)
        return 0;
    if (refuse_unstorable(user, password))
        return -1;
    g_print("save_pro_changed().\n");
    if (write_result failure = write_form(profile, user, password, ppp_conf.username); !failure.ok()) {
        report_unsaved(failure);
        return -1;
    }
    load_active_pro(profile_combo);
    ppp_conf.passwd = password;
    ppp_conf.username = user;
    ppp_conf.adslname = profile;
    return 1;
}
