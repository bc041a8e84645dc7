// SPDX-License-Identifier: GPL-2.0-or-later
// The phrases the log watcher looks for in pppd's messages are pppd's own:
// each occurs in the installed pppd or in its PPPoE plugin, whichever
// release of pppd the machine running the tests has (2.4.9 on Debian 12,
// 2.5 on Debian 13). A phrase pppd stopped writing would leave the status
// standing still without any other test noticing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "connection/connection.h"
#include "helper/helper.h"
#include "support/support.h"

namespace {

// The installed pppd's bytes. The sandbox lays its stand-in over
// /usr/sbin/pppd, so a child in a mount namespace of its own takes that
// away and reads what lies beneath; the sandbox keeps its stand-in.
std::string installed_pppd()
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            umount2(PPPD_PROGRAM, MNT_DETACH) != 0)
            _exit(1);
        std::string bytes = read_file(PPPD_PROGRAM);
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                _exit(1);
            at += size_t(n);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(chunk, size_t(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? bytes : std::string();
}

// Messages pppd puts together as it logs them: the pieces its binary holds.
// "LCP terminated by peer" is "%s terminated by peer" with the protocol's
// name.
const std::map<std::string_view, std::vector<std::string_view>> composed = {
    {"LCP terminated by peer", {"%s terminated by peer", "LCP"}},
};

bool holds(const std::string &bytes, std::string_view phrase)
{
    auto pieces = composed.find(phrase);
    if (pieces == composed.end())
        return bytes.find(phrase) != std::string::npos;
    for (auto piece : pieces->second)
        if (bytes.find(piece) == std::string::npos)
            return false;
    return true;
}

TEST(PppdPhrases, EachWatchedPhraseIsInTheInstalledPppd)
{
    const std::string pppd = installed_pppd();
    ASSERT_TRUE(pppd.starts_with("\x7f" "ELF")) << PPPD_PROGRAM << " beneath the sandbox's stand-in is no program";
    auto dir = pppd_plugin_dir();
    ASSERT_TRUE(dir) << "no pppd plugin directory under " << PPPD_PLUGINS_DIR;
    const std::string plugin_path = *dir + "/" + pppoe_plugin_name();
    const std::string plugin = read_file(plugin_path);
    ASSERT_TRUE(plugin.starts_with("\x7f" "ELF")) << plugin_path;
    const std::string both = pppd + plugin;

    std::vector<std::string_view> phrases = dial_step_phrases();
    ASSERT_EQ(phrases.size(), 7u) << "the five steps and the plugin's two discovery timeouts";
    std::vector<std::string_view> causes = failure_cause_phrases();
    ASSERT_FALSE(causes.empty());
    phrases.insert(phrases.end(), causes.begin(), causes.end());
    for (auto phrase : phrases) {
        SCOPED_TRACE(std::string(phrase));
        EXPECT_TRUE(holds(both, phrase)) << "neither " << PPPD_PROGRAM << " nor " << plugin_path << " writes it";
    }
    // The check can fail: a phrase pppd never wrote is not found.
    EXPECT_FALSE(holds(both, "Connection terminated by corvane"));
}

} // namespace
