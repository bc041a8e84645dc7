// Saving a profile: a new peer file of its own ten lines, or the user line
// of an existing one changed by sed.

#include <cerrno>
#include <cstring>
#include <new>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "helper/helper.h"
#include "wire/resources.h"

std::optional<std::string> peer_path(const std::string &profile)
{
    if (!is_profile_name(profile))
        return std::nullopt;
    return std::string(PEERS_DIR) + "/" + profile;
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
           "logfile " + std::string(PPPD_LOG_FILE) + "\n";
}

namespace {

// An interface the windows' chooser named overrides the rule.
std::string plugin_iface(const std::string &chosen)
{
    return chosen.empty() ? ethernet_iface() : chosen;
}

void edit_user_line(const std::string &user, const std::string &path)
{
    std::string expression = user_line_edit(user);
    g_print("%s -i %s %s\n", SED_PROGRAM, expression.c_str(), path.c_str());
    run_sed({"-i", expression, path});
}

// Creates the file afresh, never through an existing entry; a file that
// could not be written whole is removed rather than left cut.
bool create_peer_file(const std::string &path, const std::string &user, const std::string &iface)
{
    unique_file out = create_new_file(path.c_str(), 0666);
    if (!out)
        return false;
    std::string text;
    try {
        text = new_peer_file(user, plugin_iface(iface));
    } catch (...) {
        unlink(path.c_str());
        throw;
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

std::string save_profile(const std::string &user, const std::string &profile, const std::string &iface)
{
    try {
        auto path = peer_path(profile);
        if (!path) {
            g_printerr("save_profile(): \"%s\" is not a profile name, nothing saved .\n",
                       escaped_name(profile).c_str());
            return "failed";
        }
        struct stat st;
        if (stat(path->c_str(), &st) == 0) {
            std::string why;
            if (!sed_may_edit(*path, why)) {
                g_printerr("save_profile(): %s: %s, left as it is .\n", path->c_str(), why.c_str());
                return "failed";
            }
            edit_user_line(user, *path);
            return "edited";
        }
        bool created = create_peer_file(*path, user, iface);
        if (!created)
            g_print("Can't fopen %s .\n", path->c_str());
        give_to_dip(*path);
        return created ? "created" : "failed";
    } catch (const std::bad_alloc &) {
        g_print("save_profile:malloc :%s .\n", std::strerror(ENOMEM));
        return "failed";
    }
}
