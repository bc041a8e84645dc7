// A profile is a pppd peer file in peers_dir, named after the profile; pppd
// reads its options from there when called with that name.
#include "profiles/internal.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <dirent.h>

#include <glib.h>

#include "app/app.h"
#include "wire/resources.h"
#include "profiles/profiles.h"
#include "ui/ui.h"

bool is_profile_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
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
        // Not a single file name: read nothing, as for a missing profile.
        g_print("load_active_pro()->\"%s\" names no profile file .\n", profile.c_str());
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
    if (auto path = peer_path(profile)) {
        if (remove(path->c_str()) != 0)
            g_print("Can't remove %s\n", path->c_str());
    } else {
        g_print("Can't remove \"%s\": it names no profile file\n", profile.c_str());
    }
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
