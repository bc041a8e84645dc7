// SPDX-License-Identifier: GPL-2.0-or-later
// The real dialer binary started the way a user starts it: the start
// keyword, the single-instance pid file and a normal quit, observed from
// outside (output, exit status, files, windows, the recorded poff runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "helper/helper.h"
#include "support/app_process.h"
#include "support/helper_process.h"
#include "support/setuid.h"
#include "support/support.h"

namespace {

const char *const usage =
    "Usage:\n  corvane [OPTION...]\n\nHelp Options:\n\n"
    "\thelp\t\t\tShow help options\n\thide\t\t\tHide the main window\n"
    "\ton\t\t\tConnect on starting\n\toff\t\t\tDisconnect on starting\n\n";
const char *const main_title = "ADSL network connecting";
const char *const last_line = "corvane: My_exit was runed .\n";
const char *const refusal = "Corvane is running .\n";

// What a pid file taken over leaves beside it.
std::vector<std::string> stale_pid_files()
{
    const std::string path = PID_FILE;
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string stem = path.substr(path.rfind('/') + 1) + ".stale.";
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(stem))
            found.push_back(entry.path().string());
    return found;
}

class Startup : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("CORVANE_BIN"), nullptr) << "run through ctest, which names the binary";
        unlink(PID_FILE);
        unlink("/tmp/pid-target");
        clear_stub_calls();
        // One profile, so the active profile that poff hangs up is known.
        write_file("/etc/ppp/peers/myisp", "user \"alice\"\nplugin rp-pppoe.so eth0\n");
    }
    void TearDown() override { unlink(PID_FILE); }

    // Waits until the dialer has taken the pid file and shows its window.
    static void wait_running(dialer_process &d)
    {
        std::string own = std::to_string(d.pid());
        ASSERT_TRUE(wait_until([&] { return read_file(PID_FILE) == own || !d.running(); }, 30000));
        ASSERT_TRUE(d.running()) << "ended with " << d.status() << ":\n" << d.err();
        ASSERT_EQ(read_file(PID_FILE), own);
        ASSERT_TRUE(wait_until([] { return visible_window(main_title) != ""; }, 20000));
    }

    // Escape in the main window quits without a hang-up of its own, so the
    // only poff run is the one of the exit clean-up.
    static void quit_with_escape(dialer_process &d)
    {
        std::string id = visible_window(main_title);
        ASSERT_NE(id, "");
        run_command("xdotool windowactivate --sync " + id + " key --clearmodifiers Escape");
        ASSERT_TRUE(d.wait_exit()) << d.err();
    }

    static void expect_normal_end(dialer_process &d)
    {
        EXPECT_EQ(d.status(), 0);
        EXPECT_FALSE(file_exists(PID_FILE));
        EXPECT_EQ(stub_calls("poff"), std::vector<std::string>{"[myisp]"});
        EXPECT_TRUE(d.err().ends_with("My_exec():/usr/bin/poff Normal exit .\n" + std::string(last_line)))
            << d.err();
    }
};

TEST_F(Startup, HelpPrintsTheUsageAndTouchesNothing)
{
    // Without a display GTK would end the process: status 0 shows it was
    // never started. A live instance's pid file stays as it is.
    const std::string other = std::to_string(getpid());
    const struct {
        std::vector<std::string> args;
        bool pid_file_present;
    } cases[] = {
        {{"help"}, false},
        {{"help"}, true},
        {{"help", "on"}, true},
        {{"--help"}, false},
        {{"-h"}, false},
        {{"--help", "on"}, true},
        {{"-h"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + (c.pid_file_present ? " with pid file" : ""));
        unlink(PID_FILE);
        if (c.pid_file_present)
            write_file(PID_FILE, other);
        dialer_process d(c.args, true);
        ASSERT_TRUE(d.wait_exit());
        EXPECT_EQ(d.status(), 0);
        EXPECT_EQ(d.out(), usage);
        EXPECT_EQ(d.err(), "");
        if (c.pid_file_present)
            EXPECT_EQ(read_file(PID_FILE), other);
        else
            EXPECT_FALSE(file_exists(PID_FILE));
        EXPECT_TRUE(stub_calls("poff").empty());
        EXPECT_EQ(stale_pid_files(), std::vector<std::string>{});
    }
}

// Run by a user without corvane-launch, the windows have no helper: the
// main window comes up with a dialog that says how to start the dialer,
// and nothing is claimed or dialled.
TEST_F(Startup, WithoutTheLauncherTheWindowSaysHowToStartTheDialer)
{
    if (std::string why = setuid_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    dialer_process d({"on"}, false, as_nobody({}));
    ASSERT_TRUE(wait_until([&] { return visible_window(main_title) != "" || !d.running(); }, 30000))
        << d.err();
    ASSERT_TRUE(d.running()) << "ended with " << d.status() << ":\n" << d.err();
    // The dialog is the second window the process shows.
    const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(d.pid());
    EXPECT_TRUE(wait_until([&] {
        std::string ids = run_command(search);
        return std::count(ids.begin(), ids.end(), '\n') >= 2;
    }, 20000)) << windows_report(d.pid());
    EXPECT_NE(d.err().find("corvane: no helper: start the dialer with corvane-launch .\n"),
              std::string::npos)
        << d.err();
    EXPECT_FALSE(file_exists(PID_FILE));
    EXPECT_EQ(stale_pid_files(), std::vector<std::string>{});
    EXPECT_TRUE(stub_calls("pppd").empty());
    kill(d.pid(), SIGTERM);
    ASSERT_TRUE(d.wait_exit());
}

TEST_F(Startup, RefusedWhenThePidFileNamesAProcEntry)
{
    const struct {
        const char *what;
        std::string content;
    } cases[] = {
        {"empty file", ""},
        {"live process", std::to_string(getpid())},
        {"non-numeric entry", "self"},
        // Only the first 25 characters are tested: "/proc/self/////...".
        {"40-character word", "self" + std::string(21, '/') + std::string(15, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(PID_FILE, c.content);
        chmod(PID_FILE, 0644);
        dialer_process d({"hide"});
        ASSERT_TRUE(d.wait_exit(30000));
        EXPECT_EQ(d.status(), 1);
        EXPECT_TRUE(d.err().ends_with(std::string(refusal) + last_line)) << d.err();
        EXPECT_EQ(read_file(PID_FILE), c.content);
        EXPECT_TRUE(stub_calls("poff").empty());
    }
}

TEST_F(Startup, StalePidFileIsTakenOverAndANormalQuitCleansUp)
{
    write_file(PID_FILE, std::to_string(dead_pid()));
    dialer_process d({});
    ASSERT_NO_FATAL_FAILURE(wait_running(d));
    EXPECT_TRUE(stub_calls("poff").empty());
    ASSERT_NO_FATAL_FAILURE(quit_with_escape(d));
    expect_normal_end(d);
}

// Planted by another user (or a link, whoever made it): never obeyed, never
// written through; the dialer starts and owns a pid file of its own.
TEST_F(Startup, WhatIsNotOurOwnPidFileIsTakenOver)
{
    const uid_t other_user = 65534;
    const std::string live = std::to_string(getpid());
    const struct {
        const char *what;
        const char *target;   // the link's target, if the case plants one
        std::function<void()> plant;
    } cases[] = {
        {"another user's file naming a live process", nullptr,
         [] {
             write_file(PID_FILE, "1");
             ASSERT_EQ(chown(PID_FILE, other_user, other_user), 0);
         }},
        {"another user's link to a root file naming a live process", "/tmp/pid-target",
         [&] {
             write_file("/tmp/pid-target", live);
             chmod("/tmp/pid-target", 0644);
             ASSERT_EQ(symlink("/tmp/pid-target", PID_FILE), 0);
             ASSERT_EQ(lchown(PID_FILE, other_user, other_user), 0);
         }},
        {"a dangling link", "/tmp/pid-target",
         [] { ASSERT_EQ(symlink("/tmp/pid-target", PID_FILE), 0); }},
        {"another user's directory with an entry", nullptr,
         [] {
             ASSERT_EQ(mkdir(PID_FILE, 0755), 0);
             write_file(std::string(PID_FILE) + "/1", "1");
             ASSERT_EQ(chown(PID_FILE, other_user, other_user), 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear_stub_calls();
        unlink("/tmp/pid-target");
        c.plant();
        const std::string target_before = c.target ? read_file(c.target) : "";
        const bool target_existed = c.target && file_exists(c.target);
        dialer_process d({});
        ASSERT_NO_FATAL_FAILURE(wait_running(d));
        struct stat st;
        ASSERT_EQ(lstat(PID_FILE, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 022, 0u);
        if (c.target) {
            EXPECT_EQ(file_exists(c.target), target_existed);
            EXPECT_EQ(read_file(c.target), target_before);
        }
        ASSERT_NO_FATAL_FAILURE(quit_with_escape(d));
        expect_normal_end(d);
    }
    unlink("/tmp/pid-target");
}

TEST_F(Startup, KeywordsAreMatchedExactlyAndOnlyTheFirstCounts)
{
    const std::vector<std::vector<std::string>> shown = {
        {}, {"HIDE"}, {"Hide"}, {"bogus"}, {"bogus", "hide"},
    };
    for (const auto &args : shown) {
        SCOPED_TRACE(testing::PrintToString(args));
        clear_stub_calls();
        dialer_process d(args);
        ASSERT_NO_FATAL_FAILURE(wait_running(d));
        ASSERT_NO_FATAL_FAILURE(quit_with_escape(d));
        expect_normal_end(d);
    }
}

TEST_F(Startup, HideShowsNoWindow)
{
    dialer_process d({"hide", "bogus"});
    std::string own = std::to_string(d.pid());
    ASSERT_TRUE(wait_until([&] { return read_file(PID_FILE) == own; }, 30000)) << d.err();
    // Nothing can signal that a window will never appear: give a shown one
    // ample time to be mapped (it would be within milliseconds).
    EXPECT_FALSE(wait_until([] {
        return visible_window(main_title) != "" || visible_window("connection status") != "";
    }, 3000));
}

// Only the dialer that holds the pid file changes anything: a second one's
// keyword asks, is refused, and the second ends.
TEST_F(Startup, OffWhileAnotherInstanceRunsChangesNothingAndIsRefused)
{
    dialer_process first({});
    ASSERT_NO_FATAL_FAILURE(wait_running(first));
    const std::string owner = std::to_string(first.pid());

    dialer_process second({"off"});
    ASSERT_TRUE(second.wait_exit(30000));
    EXPECT_EQ(second.status(), 1);
    std::string err = second.err();
    EXPECT_TRUE(err.ends_with(std::string(refusal) + last_line)) << err;
    // The helper refused the hang-up; the refused instance runs no poff of
    // its own at exit either.
    EXPECT_EQ(err.find("My_exec():/usr/bin/poff Normal exit .\n"), std::string::npos) << err;
    EXPECT_TRUE(stub_calls("poff").empty());
    EXPECT_EQ(read_file(PID_FILE), owner);

    clear_stub_calls();
    ASSERT_NO_FATAL_FAILURE(quit_with_escape(first));
    expect_normal_end(first);
}

TEST_F(Startup, OnWhileAnotherInstanceRunsDialsNothingAndIsRefused)
{
    dialer_process first({});
    ASSERT_NO_FATAL_FAILURE(wait_running(first));
    const std::string owner = std::to_string(first.pid());
    ASSERT_TRUE(sandbox_processes(TAIL_PROGRAM).empty());

    dialer_process second({"on"});
    ASSERT_TRUE(second.wait_exit(30000));
    EXPECT_EQ(second.status(), 1);
    std::string err = second.err();
    EXPECT_TRUE(err.ends_with(std::string(refusal) + last_line)) << err;
    // Neither pppd nor poff ran for it; it leaves the owner's pid file and
    // no tail behind.
    EXPECT_TRUE(stub_calls("pppd").empty());
    EXPECT_TRUE(stub_calls("poff").empty());
    EXPECT_EQ(read_file(PID_FILE), owner);
    EXPECT_TRUE(wait_until([] { return sandbox_processes(TAIL_PROGRAM).empty(); }))
        << "a tail is left running";

    clear_stub_calls();
    ASSERT_NO_FATAL_FAILURE(quit_with_escape(first));
    expect_normal_end(first);
}

// A second start that would show the main window brings the running
// dialer's up instead, from the tray, and still ends refused; one that
// would show none leaves it hidden. The second start's own windows never
// come to the screen.
TEST_F(Startup, ASecondStartShowsTheRunningDialersMainWindow)
{
    const struct {
        std::vector<std::string> args;
        bool shown;
    } cases[] = {
        {{}, true},
        {{"bogus"}, true},
        {{"off"}, true},
        {{"hide"}, false},
        {{"on"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        unlink(PID_FILE);
        clear_stub_calls();
        dialer_process first({"hide"});
        const std::string owner = std::to_string(first.pid());
        ASSERT_TRUE(wait_until([&] { return read_file(PID_FILE) == owner || !first.running(); }, 30000));
        ASSERT_TRUE(first.running()) << first.err();
        ASSERT_EQ(visible_window(main_title), "");

        dialer_process second(c.args);
        ASSERT_TRUE(second.wait_exit(30000));
        EXPECT_EQ(second.status(), 1);
        EXPECT_TRUE(second.err().ends_with(std::string(refusal) + last_line)) << second.err();
        EXPECT_EQ(read_file(PID_FILE), owner);
        if (c.shown) {
            ASSERT_TRUE(wait_until([] { return visible_window(main_title) != ""; }, 20000))
                << windows_report(first.pid());
            std::string id = visible_window(main_title);
            EXPECT_EQ(run_command("xdotool getwindowpid " + id), owner + "\n");
            EXPECT_EQ(run_command("xdotool search --onlyvisible --name '^" + std::string(main_title) + "$'"),
                      id + "\n")
                << "more than one main window shows";
        } else {
            // Nothing signals that a window will never appear: give one
            // ample time to be mapped.
            EXPECT_FALSE(wait_until([] { return visible_window(main_title) != ""; }, 3000));
        }
        EXPECT_TRUE(first.running());
        kill(first.pid(), SIGTERM);
        ASSERT_TRUE(first.wait_exit());
    }
}

// Another user's start is refused as any second start is, and shows
// nothing of the running dialer's windows: it asks on its own user's name.
// Its windows run as that user on a root helper's socket pair, as the
// launcher starts them.
TEST_F(Startup, AnotherUsersStartShowsNothingOfTheRunningDialer)
{
    dialer_process first({"hide"});
    const std::string owner = std::to_string(first.pid());
    ASSERT_TRUE(wait_until([&] { return read_file(PID_FILE) == owner || !first.running(); }, 30000));
    ASSERT_TRUE(first.running()) << first.err();

    helper_process helper;
    ASSERT_EQ(fcntl(helper.fd(), F_SETFD, 0), 0);
    setenv(HELPER_FD_VARIABLE, std::to_string(helper.fd()).c_str(), 1);
    dialer_process other({}, false, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    unsetenv(HELPER_FD_VARIABLE);
    ASSERT_TRUE(other.wait_exit(30000));
    EXPECT_EQ(other.status(), 1) << other.err();
    EXPECT_TRUE(other.err().ends_with(std::string(refusal) + last_line)) << other.err();
    EXPECT_EQ(read_file(PID_FILE), owner);
    EXPECT_FALSE(wait_until([] { return visible_window(main_title) != ""; }, 3000))
        << windows_report(first.pid()) << "\n" << other.err();
    kill(first.pid(), SIGTERM);
    ASSERT_TRUE(first.wait_exit());
}

// Ends before the pid file is reached: the clean-up runs as a non-owner.
TEST_F(Startup, EarlyEndsRunTheCleanUpWithoutTouchingThePidFile)
{
    const struct {
        const char *what;
        bool without_display;
        bool without_peers;
    } cases[] = {
        {"no display", true, false},
        {"peers directory missing", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(PID_FILE);
        if (c.without_peers) {
            ASSERT_EQ(rename("/etc/ppp/peers", "/etc/ppp/peers.away"), 0);
        }
        dialer_process d({}, c.without_display);
        ASSERT_TRUE(d.wait_exit(30000));
        if (c.without_peers) {
            ASSERT_EQ(rename("/etc/ppp/peers.away", "/etc/ppp/peers"), 0);
        }
        EXPECT_EQ(d.status(), 1);
        EXPECT_TRUE(d.err().ends_with(last_line)) << d.err();
        EXPECT_EQ(d.err().find(refusal), std::string::npos);
        EXPECT_FALSE(file_exists(PID_FILE));
        EXPECT_TRUE(stub_calls("poff").empty());
    }
}

} // namespace
