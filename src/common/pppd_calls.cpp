// SPDX-License-Identifier: GPL-2.0-or-later
// The pppd processes that run a profile: the windows ask before they dial
// again, the helper before it starts another profile's pppd.
#include "common/common.h"
#include "corvane_paths.h"

#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>

#include <glib.h>

namespace {

std::string link_target(const std::string &path)
{
    unique_gchar target(g_file_read_link(path.c_str(), nullptr));
    return target ? target.get() : "";
}

// The words of a command line (arguments separated by NULs).
std::vector<std::string> cmdline_words(const std::string &cmdline)
{
    std::vector<std::string> args;
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        args.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// A command line runs PPPD_PROGRAM with "call PROFILE" first: as the
// program itself, or, for a script, after the interpreter the kernel puts
// in front of the script's path. The helper starts pppd so and adds its
// own options after these words only.
bool calls_profile(const std::string &cmdline, const std::string &profile)
{
    std::vector<std::string> args = cmdline_words(cmdline);
    for (size_t i = 0; i < 2 && i + 2 < args.size(); ++i)
        if (args[i] == PPPD_PROGRAM && args[i + 1] == "call" && args[i + 2] == profile)
            return true;
    return false;
}

std::string file_text(const std::string &path)
{
    gchar *raw = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &size, nullptr))
        return "";
    unique_gchar owned(raw);
    return std::string(raw, size);
}

// Whether the process of this /proc directory shares the dialer's mount
// namespace. The namespace link of root's pppd is hidden from a user, but
// its mount table is not: mount ids are unique on the machine, so the same
// table is the same namespace.
bool in_own_namespace(const std::string &dir)
{
    static const std::string own_link = link_target(std::string(PROC_DIR) + "/self/ns/mnt");
    std::string link = link_target(dir + "/ns/mnt");
    if (!link.empty())
        return link == own_link;
    std::string table = file_text(dir + "/mountinfo");
    return !table.empty() && table == file_text(std::string(PROC_DIR) + "/self/mountinfo");
}

// Anyone may start a process whose command line reads "pppd call PROFILE",
// and name it pppd: only root's own count, those whose real user is root
// (a user who runs the setuid pppd keeps his own real id).
bool is_roots_pppd(const std::string &dir)
{
    std::string comm = file_text(dir + "/comm");
    if (comm != "pppd\n")
        return false;
    return real_user_is_root(file_text(dir + "/status"));
}

} // namespace

bool real_user_is_root(std::string_view status)
{
    size_t at = status.find("\nUid:\t");
    return at != std::string_view::npos && status.substr(at + 6, 2) == "0\t";
}

std::vector<int> pppd_call_pids(const std::string &profile)
{
    // A pppd in another mount namespace (a container) reads another
    // /etc/ppp: its peer of the same name is not this profile. Command lines,
    // names and owners are open to every user, so the windows look for
    // themselves.
    std::vector<int> ids;
    unique_dir proc(opendir(PROC_DIR));
    while (proc) {
        struct dirent *entry = readdir(proc.get());
        if (entry == nullptr)
            break;
        std::string name = entry->d_name;
        if (!is_digits(name))
            continue;
        std::string dir = std::string(PROC_DIR) + "/" + name;
        if (calls_profile(file_text(dir + "/cmdline"), profile) && is_roots_pppd(dir) &&
            in_own_namespace(dir))
            ids.push_back(std::stoi(name));
    }
    return ids;
}
