// SPDX-License-Identifier: GPL-2.0-or-later
// The hang-up with the system's real /usr/bin/poff (the sandbox's recording
// stand-in is taken away here): for every kind of name the profile rule lets
// through, poff signals the pppd called for that profile and nothing else,
// among processes that look like other pppds to it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "helper/helper.h"
#include "connection/connection.h"
#include "profiles/profiles.h"
#include "support/support.h"

namespace {

class real_poff_env : public testing::Environment {
    void SetUp() override
    {
        // The stand-in is a bind mount over the real script, in the
        // sandbox's own mount namespace.
        ASSERT_EQ(umount2(POFF_PROGRAM, 0), 0) << "the sandbox's poff stand-in could not be removed";
        ASSERT_NE(read_file(POFF_PROGRAM).find("pppd call $PEER"), std::string::npos)
            << POFF_PROGRAM << " is not the poff this test is about";
    }
};
const auto *env = testing::AddGlobalTestEnvironment(new real_poff_env);

// A process whose command line is argv, as ps and pidof see it.
pid_t start_decoy(const std::vector<std::string> &argv)
{
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(PPPD_DECOY, args.data());
        _exit(127);
    }
    return pid;
}

// Started and showing its arguments: ps may not see a process that has
// forked but not yet executed its program.
bool shows(pid_t pid, const std::vector<std::string> &argv)
{
    std::string cmdline;
    for (const auto &a : argv)
        cmdline += a + '\0';
    return read_file("/proc/" + std::to_string(pid) + "/cmdline") == cmdline;
}

// Alive with no signal on its way: a kill() that has returned shows at once,
// as a pending signal or as the process gone.
bool untouched(pid_t pid)
{
    if (waitpid(pid, nullptr, WNOHANG) != 0)
        return false;
    const std::string none = "\t0000000000000000\n";
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    return status.find("\nSigPnd:" + none) != std::string::npos &&
           status.find("\nShdPnd:" + none) != std::string::npos;
}

// The signal that ended the process, once it has ended; 0 at the deadline.
int ending_signal(pid_t pid)
{
    int status = 0;
    if (!wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000))
        return 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string swapped_case(std::string name)
{
    for (char &c : name)
        c = g_ascii_isupper(c) ? g_ascii_tolower(c) : g_ascii_toupper(c);
    return name;
}

struct allowed_case {
    std::string name;
    std::string pppd;   // how the dialed pppd names itself
};

TEST(RealPoff, SignalsOnlyThePppdCalledForTheProfile)
{
    const allowed_case cases[] = {
        {"dsl-provider", PPPD_PROGRAM},
        {"a.b_c-9", "pppd"},
        {std::string(32, 'Z'), PPPD_PROGRAM},
        {"A", "pppd"},
        {"9_-.x", PPPD_PROGRAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(is_profile_name(c.name));
        const std::vector<std::string> target = {c.pppd, "call", c.name};
        // poff reads the name as an awk pattern, where a dot matches any one
        // character: no decoy differs from the name only where it has a dot.
        std::vector<std::vector<std::string>> decoys = {
            {"pppd", "call", "other"},
            {PPPD_PROGRAM, "call", c.name + "x"},
            {"pppd", "call", "x" + c.name},
            {"pppd", "call", c.name + "-2"},
            {"pppd", "call", swapped_case(c.name)},
            {"pppd", "nodetach", "call", c.name},
            {"pppd", "call"},
            {"notpppd", "call", c.name},
            {"/opt/pppd", "call", c.name},
        };
        if (swapped_case(c.name) == c.name)
            decoys.erase(decoys.begin() + 4);
        pid_t dialed = start_decoy(target);
        std::vector<pid_t> others;
        for (const auto &argv : decoys)
            others.push_back(start_decoy(argv));
        ASSERT_TRUE(wait_until([&] {
            bool all = shows(dialed, target);
            for (size_t i = 0; i < others.size(); ++i)
                all = all && shows(others[i], decoys[i]);
            return all;
        }));

        last_stored_to_set().adslname = c.name;
        {
            output_capture out(1), err(2);
            dis_connect();
        }
        EXPECT_EQ(ending_signal(dialed), SIGTERM);
        for (size_t i = 0; i < others.size(); ++i) {
            std::string shown;
            for (const auto &a : decoys[i])
                shown += a + " ";
            EXPECT_TRUE(untouched(others[i])) << shown;
            kill(others[i], SIGKILL);
            waitpid(others[i], nullptr, 0);
        }
    }
    EXPECT_TRUE(stub_calls("poff").empty()) << "the stand-in ran instead of poff";
}

} // namespace
