// SPDX-License-Identifier: GPL-2.0-or-later
// No secret in the open: a whole session of the real dialer with a password
// typed into its form, saved and dialled, after which the password is found
// only where pppd must find it. Not on the dialer's or the helper's output,
// not in pppd's log, not in any process's arguments or environment while
// the link is up, and in no file of the sandbox's /tmp, /etc/ppp, /home,
// /var/log or /run but the two secrets files, which are root's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "helper/helper.h"
#include "support/app_process.h"
#include "support/session_script.h"
#include "support/support.h"

namespace {

// Unlike any text the session meets otherwise.
std::string unique_password()
{
    return "Qz7" + std::to_string(getpid()) + "vK" + std::to_string(time(nullptr) % 100000) + "x";
}

// Processes on the machine whose arguments or environment hold the text.
std::vector<std::string> processes_holding(const std::string &text)
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
            continue;
        for (const char *part : {"cmdline", "environ"})
            if (read_file(entry.path() / part).find(text) != std::string::npos)
                found.push_back(pid + " (" + read_file(entry.path() / "comm") + ") " + part);
    }
    return found;
}

// Regular files below the directories that hold the text.
std::vector<std::string> files_holding(const std::string &text)
{
    std::vector<std::string> found;
    for (const char *top : {"/tmp", "/etc/ppp", "/home", "/var/log", "/run"}) {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 top, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                break;
            std::error_code type_ec;
            if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec))
                continue;
            if (read_file(it->path()).find(text) != std::string::npos)
                found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

void expect_root_only(const char *path, const std::string &password)
{
    SCOPED_TRACE(path);
    EXPECT_NE(read_file(path).find("\"alice\" * \"" + password + "\"\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
}

TEST(SecretsExposure, ThePasswordIsOnlyInTheSecretsFiles)
{
    ASSERT_TRUE(in_sandbox());
    write_session_files();
    session_script script;
    script.password = unique_password();
    std::vector<std::string> holding_while_up;
    script.connected = [&] {
        expect_root_only(PAP_SECRETS_FILE, script.password);
        expect_root_only(CHAP_SECRETS_FILE, script.password);
        auto helpers = helper_processes();
        ASSERT_EQ(helpers.size(), 1u);
        EXPECT_EQ(process_umask(helpers[0]), 022) << "the helper's mask, set once at its start";
        holding_while_up = processes_holding(script.password);
    };
    dialer_process d({});
    ASSERT_NO_FATAL_FAILURE(run_session(d, script));

    EXPECT_EQ(holding_while_up, std::vector<std::string>{});
    EXPECT_EQ(d.out().find(script.password), std::string::npos) << d.out();
    EXPECT_EQ(d.err().find(script.password), std::string::npos) << d.err();
    std::string pppd_log = read_file(PPPD_LOG_FILE);
    EXPECT_NE(pppd_log.find("primary   DNS address"), std::string::npos) << "pppd's log was written";
    EXPECT_EQ(pppd_log.find(script.password), std::string::npos);
    EXPECT_EQ(read_file("/tmp/stubs/pppd.umask"), "0022\n") << "pppd inherits the helper's mask";
    EXPECT_EQ(files_holding(script.password),
              (std::vector<std::string>{CHAP_SECRETS_FILE, PAP_SECRETS_FILE}));
    expect_root_only(PAP_SECRETS_FILE, script.password);
    expect_root_only(CHAP_SECRETS_FILE, script.password);
}

} // namespace
