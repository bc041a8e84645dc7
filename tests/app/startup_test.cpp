// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up pieces that need no display: the keyword table, the usage text,
// the single-instance pid file and the exit clean-up.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "profiles/last_stored.h"
#include "app/app.h"
#include "app/pid_file_owned.h"
#include "client/client.h"
#include "client/settings.h"
#include "connection/connection.h"
#include "helper/helper.h"
#include "support/app_helpers.h"
#include "support/support.h"
#include "client/client.h"

namespace {

TEST(ParseOption, MatchesTheKeywordTableExactly)
{
    const struct {
        const char *arg;
        int index;
    } cases[] = {
        {"hide", 0}, {"on", 1}, {"off", 2}, {"help", 3},
        {nullptr, -1}, {"", -1}, {"HELP", -1}, {"Hide", -1}, {"On", -1},
        {"of", -1}, {"offf", -1}, {"--help", -1}, {"help ", -1}, {" on", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg ? c.arg : "(null)");
        EXPECT_EQ(parse_option(c.arg), c.index);
    }
}

TEST(PrintUsage, PrintsTheUsageTextOnStandardOutput)
{
    output_capture out(1);
    print_usage();
    EXPECT_EQ(out.text(), "Usage:\n  corvane [OPTION...]\n\nHelp Options:\n\n"
                          "\thelp\t\t\tShow help options\n\thide\t\t\tHide the main window\n"
                          "\ton\t\t\tConnect on starting\n\toff\t\t\tDisconnect on starting\n\n");
}

void make_socket(const char *path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd);
}

class PidFile : public testing::Test {
protected:
    void SetUp() override
    {
        pid_file_owned_to_set() = false;
        unlink(PID_FILE);
    }
    void TearDown() override
    {
        unlink(PID_FILE);
        pid_file_owned_to_set() = false;
    }
};

TEST_F(PidFile, AliveWhenTheFirstWordNamesAProcEntry)
{
    const std::string self = std::to_string(getpid());
    // "self" and twenty slashes fill 24 characters: the 25th still counts,
    // the 26th and later are cut off before the test (the 40-character word
    // names /proc/self only through its first 25 characters).
    const std::string slashes(20, '/');
    const struct {
        std::string content;
        int alive;
    } cases[] = {
        {self, 1},
        {"  " + self + "\n1 2 3", 1},
        {std::to_string(dead_pid()), 0},
        {"", 1},
        {" \n\t", 1},
        {"self", 1},
        {"junk", 0},
        {"self" + slashes + "x", 0},
        {"self" + slashes + "/" + std::string(15, 'x'), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("content \"" + c.content + "\"");
        write_file(PID_FILE, c.content);
        EXPECT_EQ(pid_alive(), c.alive);
    }
}

const uid_t OTHER_USER = 65534;

// Something planted at the pid file's path by another user, or otherwise not
// a file of our own: it never names a running dialer, whatever it holds.
struct planted_pid_case {
    const char *what;
    std::function<void()> plant;
};

const std::vector<planted_pid_case> &planted_pid_files()
{
    static const std::vector<planted_pid_case> cases = {
        {"another user's file naming a live process",
         [] {
             write_file(PID_FILE, "1");
             ASSERT_EQ(chown(PID_FILE, OTHER_USER, OTHER_USER), 0);
         }},
        {"another user's empty file",
         [] {
             write_file(PID_FILE, "");
             ASSERT_EQ(chown(PID_FILE, OTHER_USER, OTHER_USER), 0);
         }},
        {"a link to a root file naming a live process",
         [] {
             write_file("/tmp/pid-target", std::to_string(getpid()));
             chmod("/tmp/pid-target", 0644);
             ASSERT_EQ(symlink("/tmp/pid-target", PID_FILE), 0);
             ASSERT_EQ(lchown(PID_FILE, OTHER_USER, OTHER_USER), 0);
         }},
        {"a link root made", [] { ASSERT_EQ(symlink("/proc/self/stat", PID_FILE), 0); }},
        {"a second name of a root file",
         [] {
             write_file("/tmp/pid-target", "1");
             chmod("/tmp/pid-target", 0644);
             ASSERT_EQ(link("/tmp/pid-target", PID_FILE), 0);
         }},
        {"a root file anyone may write",
         [] {
             write_file(PID_FILE, "1");
             chmod(PID_FILE, 0666);
         }},
        {"a fifo", [] { ASSERT_EQ(mkfifo(PID_FILE, 0644), 0); }},
        {"a socket", [] { make_socket(PID_FILE); }},
        {"another user's directory with an entry",
         [] {
             ASSERT_EQ(mkdir(PID_FILE, 0755), 0);
             write_file(std::string(PID_FILE) + "/1", "1");
             ASSERT_EQ(chown(PID_FILE, OTHER_USER, OTHER_USER), 0);
         }},
    };
    return cases;
}

void remove_planted()
{
    unlink(PID_FILE);
    unlink((std::string(PID_FILE) + "/1").c_str());
    rmdir(PID_FILE);
    unlink("/tmp/pid-target");
}

TEST_F(PidFile, OnlyOurOwnRegularFileNamesARunningDialer)
{
    if (!machine_root())
        GTEST_SKIP() << "planting another user's file takes the machine's root";
    for (const auto &c : planted_pid_files()) {
        SCOPED_TRACE(c.what);
        remove_planted();
        c.plant();
        output_capture err(2);
        EXPECT_EQ(pid_alive(), 0);
        EXPECT_EQ(err.text(), "pid_alive(): /tmp/.corvane.pid_file is not our own pid file, it is stale .\n");
    }
    remove_planted();
    write_file(PID_FILE, "1");
    chmod(PID_FILE, 0644);
    EXPECT_EQ(pid_alive(), 1) << "root's own file naming a live process";
}

TEST_F(PidFile, DealTakesOverWhatIsNotOurOwn)
{
    if (!machine_root())
        GTEST_SKIP() << "planting another user's file takes the machine's root";
    for (const auto &c : planted_pid_files()) {
        SCOPED_TRACE(c.what);
        remove_planted();
        c.plant();
        // The file is looked at while its dialer lives: the helper removes
        // it when its windows end.
        child_result r = run_in_child([] {
            umask(0);
            deal_pid_file();
            if (!pid_file_owned_to_set() || pid_alive() != 1)
                return 9;
            struct stat st;
            if (lstat(PID_FILE, &st) != 0 || !S_ISREG(st.st_mode))
                return 10;
            if (st.st_uid != 0 || st.st_nlink != 1)
                return 11;
            if ((st.st_mode & 07777) != 0644)
                return 12;   // written by no one else, even under umask 0
            std::string own = read_file(PID_FILE);
            if (own != std::to_string(getpid()))
                return 13;
            return file_exists("/tmp/pid-target") && read_file("/tmp/pid-target") == own ? 14 : 0;
        });
        EXPECT_EQ(r.status, 0) << r.err;
    }
    remove_planted();
}

// What the dialer's own pid file must be, looked at while its dialer lives
// (the helper removes it when its windows end); 0 when it is so.
int own_pid_file_state()
{
    struct stat st;
    if (lstat(PID_FILE, &st) != 0 || !S_ISREG(st.st_mode))
        return 10;
    if ((st.st_mode & 07777) != 0644)
        return 12;
    return read_file(PID_FILE) == std::to_string(getpid()) ? 0 : 13;
}

// Each claim is a session of its own: a session that claimed once holds the
// claim and is not asked to write the file again.
TEST_F(PidFile, DealReplacesAStaleFileWithOwnId)
{
    write_file(PID_FILE, std::to_string(dead_pid()) + "\n");
    child_result r = run_in_child([] {
        umask(022);
        deal_pid_file();
        return pid_file_owned_to_set() ? own_pid_file_state() : 9;
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PidFile, DealReplacesALinkWithoutWritingItsTarget)
{
    for (bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "target exists" : "dangling link");
        unlink("/tmp/pid-target");
        if (target_exists)
            write_file("/tmp/pid-target", "junk");
        ASSERT_EQ(symlink("/tmp/pid-target", PID_FILE), 0);
        child_result r = run_in_child([] {
            deal_pid_file();
            return own_pid_file_state();
        });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_exists("/tmp/pid-target"), target_exists);
        if (target_exists) {
            EXPECT_EQ(read_file("/tmp/pid-target"), "junk");
        }
        unlink(PID_FILE);
    }
    unlink("/tmp/pid-target");
}

TEST_F(PidFile, DealRefusesWhileAnotherInstanceRuns)
{
    const std::string other = std::to_string(getpid());
    write_file(PID_FILE, other);
    child_result r = run_in_child([] {
        deal_pid_file();
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Corvane is running .\n");
    EXPECT_EQ(read_file(PID_FILE), other);
}

// A mount point at the path can be neither removed nor moved aside, nor
// exchanged for the new file.
TEST_F(PidFile, DealEndsWithTheErrorNumberWhenTheFileCannotBeMade)
{
    ASSERT_EQ(mkdir(PID_FILE, 0755), 0);
    ASSERT_EQ(mount("pidfile", PID_FILE, "tmpfs", 0, nullptr), 0);
    child_result r = run_in_child([] {
        deal_pid_file();
        return 0;
    });
    EXPECT_EQ(r.status, EBUSY);
    EXPECT_TRUE(r.err.ends_with("deal_pid_file():fopen():Device or resource busy .\n")) << r.err;
    umount(PID_FILE);
    rmdir(PID_FILE);
}

class ExitCleanUp : public PidFile {
protected:
    void SetUp() override
    {
        PidFile::SetUp();
        clear_stub_calls();
    }
};

TEST_F(ExitCleanUp, OwnerRemovesThePidFileAndHangsUpTheActiveProfile)
{
    child_result r = run_in_child([] {
        signal(SIGCHLD, SIG_IGN);
        atexit(My_exit);
        last_stored_to_set().adslname = "my-isp";
        deal_pid_file();
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(PID_FILE));
    EXPECT_EQ(stub_calls("poff"), std::vector<std::string>{"[my-isp]"});
    EXPECT_EQ(r.err, "My_exec():/usr/bin/poff Normal exit .\ncorvane: My_exit was runed .\n");
}

TEST_F(ExitCleanUp, NonOwnerLeavesThePidFileAndTheLinkAlone)
{
    const std::string other = std::to_string(getpid());
    write_file(PID_FILE, other);
    child_result r = run_in_child([] {
        signal(SIGCHLD, SIG_IGN);
        atexit(My_exit);
        deal_pid_file();
        return 0;
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(PID_FILE), other);
    EXPECT_TRUE(stub_calls("poff").empty());
    EXPECT_EQ(r.err, "Corvane is running .\ncorvane: My_exit was runed .\n");
}

// A connect through the helper, as the windows make it: the stand-in pppd
// ends at once, and the helper follows pppd's log with tail for this
// process. The follower's id, 0 when none was started.
int connect_with_follower()
{
    auto connected = helper_connect("isp");
    // The follower's output stays open, as the windows keep reading it: a
    // tail whose output is closed ends at its next line.
    static std::vector<unique_fd> kept;
    for (auto &fd : connected.fds)
        kept.push_back(std::move(fd));
    return connected.done() ? connected.reply->follower_pid : 0;
}

class FollowerCleanUp : public ExitCleanUp {
protected:
    void SetUp() override
    {
        // The helper follows a log only in directories that root alone may
        // change: in a plain user's namespace, / and /var are nobody's.
        if (!machine_root())
            GTEST_SKIP() << "the helper follows logs only under root's own directories";
        ExitCleanUp::SetUp();
        write_file(SYSTEM_LOG, "");
        write_file("/tmp/stubs/pppd.status", "0");
    }
    void TearDown() override
    {
        unlink("/tmp/stubs/pppd.status");
        unlink(SYSTEM_LOG);
        ExitCleanUp::TearDown();
    }
};

// The helper started tail for the windows; their exit clean-up has it
// stopped while the windows still run.
TEST_F(FollowerCleanUp, StopsTheLogFollower)
{
    child_result r = run_in_child([] {
        int follower = connect_with_follower();
        bool started = follower > 0 && kill(follower, 0) == 0 &&
                       sandbox_processes(TAIL_PROGRAM).size() == 1;
        My_exit();
        bool stopped = wait_until([] { return sandbox_processes(TAIL_PROGRAM).empty(); });
        return !started ? 9 : !stopped ? 8 : 0;
    });
    EXPECT_EQ(r.status, 0) << "9: no follower was started; 8: it still ran after the clean-up\n"
                           << r.err;
    EXPECT_TRUE(r.err.ends_with("corvane: My_exit was runed .\n")) << r.err;
}

// A follower that ended already is the helper's to reap: the clean-up sends
// it no signal and goes on.
TEST_F(FollowerCleanUp, AFollowerGoneAlreadyIsNotSignalled)
{
    child_result r = run_in_child([] {
        int follower = connect_with_follower();
        if (follower <= 0)
            return 9;
        kill(follower, SIGKILL);
        wait_until([follower] {
            char state = process_state(follower);
            return state == 0 || state == 'Z';
        });
        My_exit();
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("kill()"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("corvane: My_exit was runed .\n")) << r.err;
}

// No follower was ever started: no signal may go out, least of all to the
// process group that a zero id stands for.
TEST_F(ExitCleanUp, SendsNoSignalWithoutAFollower)
{
    child_result r = run_in_child([] {
        setpgid(0, 0);
        My_exit();
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "corvane: My_exit was runed .\n");
}

// A child whose exec failed leaves the owner's pid file and link alone; the
// owner's own exit then cleans up once.
TEST_F(ExitCleanUp, AFailedExecInAChildRunsNoCleanUp)
{
    child_result r = run_in_child([] {
        signal(SIGCHLD, SIG_IGN);
        atexit(My_exit);
        deal_pid_file();
        std::string missing = "/nonexistent/prog";
        char *argv[] = {missing.data(), nullptr};
        My_exec(argv, 0);
        bool untouched = file_exists(PID_FILE) && stub_calls("poff").empty();
        return untouched ? 0 : 9;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(PID_FILE));
    EXPECT_EQ(stub_calls("poff").size(), 1u);
    EXPECT_EQ(r.err, "execv() /nonexistent/prog:No such file or directory .\n"
                     "My_exec():/nonexistent/prog Normal exit .\n"
                     "My_exec():/usr/bin/poff Normal exit .\n"
                     "corvane: My_exit was runed .\n");
}

} // namespace
