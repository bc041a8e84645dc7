// A profile is a pppd peer file in peers_dir, named after the profile; pppd
// reads its options from there when called with that name.
#include "profiles/peers.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "app/app.h"
#include "app/resources.h"
#include "profiles/chooser.h"
#include "profiles/iface.h"
#include "profiles/lines.h"
#include "profiles/profiles.h"
#include "profiles/sed_edits.h"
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
    unique_file peer(std::fopen(path->c_str(), "r"));
    if (peer)
        ppp_conf.adslname = profile;
    else
        g_print("Can't fopen %s :%s\n", path->c_str(), std::strerror(errno));

    auto user = get_username_from(*path);
    if (user)
        show_form(*user, get_passwd_of(user->c_str()).value_or(""));
    else
        show_form({}, {});
    peer.reset();
    g_print("I'm OK in load_pro_active .\n");
}

std::string new_peer_file(const std::string &user, const std::string &iface)
{
    return "noipdefault\n"
           "defaultroute\n"
           "replacedefaultroute\n"
           "hide-password\n"
           "noauth\n"
           "persist\n"
           "plugin rp-pppoe.so " + iface + "\n"
           "usepeerdns\n"
           "user \"" + user + "\"\n"
           "logfile " + ppp_conf.log_file + "\n";
}

namespace {

// The interface chooser, when a window shows one, overrides the rule.
std::string plugin_iface()
{
    if (iface_combo != nullptr) {
        std::string chosen = chooser_text(iface_combo);
        if (!chosen.empty())
            return chosen;
    }
    return ethernet_iface();
}

void edit_user_line(const std::string &user, const std::string &path)
{
    std::vector<std::string> args = {SED_PATH, "-i", user_line_edit(user), path};
    g_print("%s %s %s %s\n", args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str());
    std::vector<char *> argv;
    for (auto &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    My_exec(argv.data(), 0);
}

// Creates the file afresh, never through an existing entry; a file that
// could not be written whole is removed rather than left cut.
bool create_peer_file(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    unique_file out(fdopen(fd, "w+"));
    if (!out) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    written = std::fflush(out.get()) == 0 && written;
    if (std::fclose(out.release()) != 0 || !written) {
        g_print("save_profile: can't write %s : %s .\n", path.c_str(), std::strerror(errno));
        unlink(path.c_str());
        return false;
    }
    return true;
}

void give_to_dip(const std::string &path)
{
    struct group *dip = getgrnam("dip");
    if (dip == nullptr)
        return;
    if (lchown(path.c_str(), 0, dip->gr_gid) != 0)
        g_print("line : %d :save_profile():chown(): %s .\n", 758, std::strerror(errno));
}

} // namespace

void save_profile(const std::string &user, const std::string &profile)
{
    try {
        auto path = peer_path(profile);
        if (!path) {
            g_print("save_profile: \"%s\" names no profile file, nothing saved .\n", profile.c_str());
            return;
        }
        struct stat st;
        if (stat(path->c_str(), &st) == 0) {
            edit_user_line(user, *path);
            return;
        }
        if (!create_peer_file(*path, new_peer_file(user, plugin_iface())))
            g_print("Can't fopen %s .\n", path->c_str());
        else
            chooser_append(profile_combo, profile);
        give_to_dip(*path);
    } catch (const std::bad_alloc &) {
        g_print("save_profile:malloc :%s .\n", std::strerror(ENOMEM));
    }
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
