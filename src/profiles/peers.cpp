// A profile is a pppd peer file in peers_dir, named after the profile; pppd
// reads its options from there when called with that name.
#include "profiles/internal.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <dirent.h>

#include <glib.h>
#include <glib/gi18n-lib.h>

#include "app/app.h"
#include "app/resources.h"
#include "profiles/profiles.h"
#include "ui/ui.h"

namespace {

constexpr std::string_view PROFILE_NAME_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

} // namespace

// A profile name becomes a file name under the peers directory, pppd's
// "call" argument and poff's argument. poff is a shell script that pastes it
// unquoted into a command line and into an awk pattern and takes a leading
// '-' for one of its options: only these characters mean the same to every
// one of them. A leading dot would hide the file and stands for "." and "..".
// (A dot still matches any one character in poff's pattern: hanging up
// "a.b" also stops a pppd called for "axb".)
bool is_profile_name(const std::string &name)
{
    return !name.empty() && name.size() <= PROFILE_NAME_MAX && name[0] != '.' &&
           name[0] != '-' && name.find_first_not_of(PROFILE_NAME_CHARS) == std::string::npos;
}

std::string escaped_name(const std::string &name)
{
    unique_gchar text(g_strescape(name.c_str(), nullptr));
    return text.get();
}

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

std::optional<std::string> peer_path(const std::string &profile)
{
    if (!is_profile_name(profile))
        return std::nullopt;
    return ppp_conf.peers_dir + "/" + profile;
}

void list_profiles(GtkWidget *chooser)
{
    unique_dir dir(opendir(ppp_conf.peers_dir.c_str()));
    if (!dir) {
        g_print("Can't opendir %s : %s .\n", ppp_conf.peers_dir.c_str(), std::strerror(errno));
        exit(1);
    }
    // Directory order, no sorting; only what the listing itself calls a
    // regular file is a profile.
    int count = 0;
    while (struct dirent *entry = readdir(dir.get())) {
        if (entry->d_type != DT_REG)
            continue;
        if (!is_profile_name(entry->d_name)) {
            g_printerr("list_profiles(): \"%s\" is not a profile name, not listed .\n",
                       escaped_name(entry->d_name).c_str());
            continue;
        }
        chooser_append(chooser, entry->d_name);
        ++count;
    }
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

std::string user_of_line(std::string_view line)
{
    size_t first = line.find('"');
    if (first == std::string_view::npos)
        return "ERROR!";
    size_t second = line.find('"', first + 1);
    return std::string(line.substr(first + 1, second == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : second - first - 1));
}

std::optional<std::string> get_username_from(const std::string &path)
{
    unique_file in(std::fopen(path.c_str(), "r"));
    if (!in) {
        g_printerr("get_username_from:fopen:%s .\n", std::strerror(errno));
        return std::nullopt;
    }
    // The first line naming "user" anywhere counts, a comment included.
    std::optional<std::string> user;
    read_lines(in.get(), [&](std::string_view line) {
        if (line.find("user") == std::string_view::npos)
            return true;
        g_print("%s", std::string(line).c_str());
        user = user_of_line(line);
        return false;
    });
    return user;
}

namespace {

void show_form(const std::string &user, const std::string &password)
{
    ppp_conf.username = user;
    ppp_conf.passwd = password;
    gtk_entry_set_text(GTK_ENTRY(user_entry), ppp_conf.username.c_str());
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), ppp_conf.passwd.c_str());
}

} // namespace

void load_active_pro(GtkWidget *chooser)
{
    std::string profile = chooser_text(chooser);
    auto path = peer_path(profile);
    if (!path) {
        // Read nothing, as for a missing profile; the text may still be
        // on its way to a good name, so there is no dialog here.
        g_print("load_active_pro(): \"%s\" is not a profile name, not loaded .\n",
                escaped_name(profile).c_str());
        show_form({}, {});
        return;
    }
    g_print("load_active_pro()->Default file :%s .\n", path->c_str());
    // Only a profile whose file can be read becomes the active one.
    if (unique_file peer(std::fopen(path->c_str(), "r")); peer)
        ppp_conf.adslname = profile;
    else
        g_print("Can't fopen %s :%s\n", path->c_str(), std::strerror(errno));

    auto user = get_username_from(*path);
    if (user)
        show_form(*user, get_passwd_of(user->c_str()).value_or(""));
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
    auto path = peer_path(profile);
    if (remove(path->c_str()) != 0)
        g_print("Can't remove %s\n", path->c_str());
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
