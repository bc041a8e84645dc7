// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/setuid.h"

#include <filesystem>
#include <fstream>

#include <grp.h>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Prepares programs to run under another identity and starts processes that resemble pppd.
// setuid_unavailable comes first, since copy_owned, the setpriv prefixes and the decoy need real
// root to change owners or users. The two prefix functions share one builder and differ only in
// the groups option.
const uid_t nobody = 65534;
const gid_t nogroup = 65534;

gid_t dip_gid()
{
    const group *g = getgrnam("dip");
    return g != nullptr ? g->gr_gid : static_cast<gid_t>(-1);
}

std::string setuid_unavailable(bool with_dip)
{
    if (getuid() != 0)
        return "the tests do not run as root";
    std::ifstream map("/proc/self/uid_map");
    unsigned inner = 1, outer = 1, count = 0;
    map >> inner >> outer >> count;
    // The machine's own namespace maps the full range onto itself, "0 0 4294967295". A line such
    // as "0 1000 1" fails on outer, and an unreadable map leaves the starting 1s, which fail too.
    if (inner != 0 || outer != 0 || count != 4294967295u)
        return "the sandbox runs in a user namespace, where a setuid-root file gives no root";
    if (access("/usr/bin/setpriv", X_OK) != 0)
        return "/usr/bin/setpriv is missing";
    if (with_dip && dip_gid() == static_cast<gid_t>(-1))
        return "there is no group dip";
    return "";
}

// A failed copy throws, but a failed chown or chmod only records a fatal gtest failure and
// returns, so the caller must check for one before it goes on.
void copy_owned(const std::string &from, const std::string &to, mode_t mode, uid_t owner, gid_t group)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // chown clears the setuid bit, so the mode comes last.
    ASSERT_EQ(chown(to.c_str(), owner, group), 0) << to;
    ASSERT_EQ(chmod(to.c_str(), mode), 0) << to;
}

namespace {

std::vector<std::string> as_nobody_with(const std::string &groups, std::vector<std::string> command)
{
    // The "--" ends setpriv's own options, so dashes in the command reach the command.
    std::vector<std::string> full{"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
                                  "--regid=" + std::to_string(nogroup), groups, "--"};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

} // namespace

std::vector<std::string> as_nobody(std::vector<std::string> command)
{
    return as_nobody_with("--clear-groups", std::move(command));
}

std::vector<std::string> as_dip_member(std::vector<std::string> command)
{
    // The group must exist: without it dip_gid() is -1 and no usable number reaches setpriv.
    return as_nobody_with("--groups=" + std::to_string(dip_gid()), std::move(command));
}


pid_t start_pppd_decoy(const std::string &profile, decoy_shape shape)
{
    const std::string dir = "/tmp/decoy";
    fs::create_directories(dir);
    // Set explicitly because the umask may have narrowed the new directory, which nobody must be
    // able to enter.
    chmod(dir.c_str(), 0755);
    std::ofstream(dir + "/call") << "while :; do sleep 60; done\n";
    chmod((dir + "/call").c_str(), 0644);
    if (!fs::is_symlink(dir + "/pppd"))
        fs::create_symlink("/bin/sh", dir + "/pppd");
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    // Groups go before the user id, since after setresuid the process may no longer change them.
    // The chdir lets the shell find the script by its bare name "call".
    if (chdir(dir.c_str()) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(nogroup, nogroup, nogroup) != 0 || setresuid(nobody, nobody, nobody) != 0)
        _exit(127);
    if (shape == decoy_shape::exact) {
        // The first word is only what the command line shows; the file executed is the link to the
        // shell, which takes "call" as its script and the profile as the script's argument.
        const char *argv[] = {"/usr/sbin/pppd", "call", profile.c_str(), nullptr};
        execv((dir + "/pppd").c_str(), const_cast<char **>(argv));
    } else {
        // After sh -c and its script, further words become $0, $1 and $2: the loop ignores them,
        // but they stand in the command line.
        const char *argv[] = {"sh", "-c", "while :; do sleep 60; done", "pppd", "call",
                              profile.c_str(), nullptr};
        execv("/bin/sh", const_cast<char **>(argv));
    }
    _exit(127);
}
