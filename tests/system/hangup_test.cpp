// SPDX-License-Identifier: GPL-2.0-or-later
// The dialer outlives the terminal it was started from. The real setuid
// corvane-launch (root:dip 4754) is started by a member of dip from a shell
// that leads a session on a pseudo-terminal, as su -c runs a command on the
// user's terminal; the terminal is then closed and the whole session sent
// SIGHUP, as su does when its terminal goes. The windows, the helper and
// the link (pppd) go on, with their output where the caller pointed it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "split_helpers.h"
#include "support/app_process.h"
#include "support/conn_helpers.h"
#include "support/sandbox_pids.h"
#include "support/support.h"
#include "common/resources.h"
#include "corvane_paths.h"
#include "wire/wire.h"

using namespace split;
namespace fs = std::filesystem;

namespace {

const std::string err_path = "/tmp/hangup.err";
const std::string status_title = "connection status";

// A shell leading a session whose controlling terminal is a new
// pseudo-terminal: the terminal is its input and output, its error goes to
// err_path. It runs the launcher and then stays, as su stays while the
// user's command runs.
struct terminal_session {
    int master = -1;
    int leader = -1;
    std::string terminal;   // the terminal's own name, /dev/pts/N
};

terminal_session start_on_terminal(const std::vector<std::string> &launcher, const std::vector<std::string> &env)
{
    std::vector<std::string> command{"/bin/sh", "-c", "\"$@\"; exec sleep 600", "sh"};
    command.insert(command.end(), launcher.begin(), launcher.end());
    std::vector<std::string> envs = env;
    std::vector<char *> argv = c_pointers(command), envp = c_pointers(envs);
    terminal_session s;
    fflush(stdout);
    fflush(stderr);
    // forkpty makes the child a session leader with the terminal as its
    // controlling terminal and standard streams.
    pid_t pid = forkpty(&s.master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) != 2)
            _exit(126);
        close_range(3, ~0u, 0);
        signal(SIGCHLD, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    s.leader = pid;
    if (pid > 0) {
        s.terminal = ptsname(s.master);
        // Nobody types; what the session writes is read away, so that no
        // writer ever waits for room on the terminal.
        fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    }
    return s;
}

void drain(int master)
{
    char buffer[4096];
    while (read(master, buffer, sizeof buffer) > 0) {
    }
}

// The session a process belongs to, from /proc/PID/stat; 0 when it is gone.
int session_of(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');
    if (end == std::string::npos)
        return 0;
    int ppid = 0, pgrp = 0, sid = 0;
    char state = 0;
    if (sscanf(stat.c_str() + end + 1, " %c %d %d %d", &state, &ppid, &pgrp, &sid) != 4)
        return 0;
    return sid;
}

std::vector<int> members_of_session(int sid)
{
    return sandbox_pids([sid](const fs::path &entry) { return session_of(std::stoi(entry.filename())) == sid; });
}

std::string descriptor(int pid, int fd)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
}

class Hangup : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = setuid_unavailable(/*with_dip=*/true);
        if (!why.empty())
            GTEST_SKIP() << "setuid-root runs are impossible here: " << why;
        ASSERT_NO_FATAL_FAILURE(install_launcher());
        end_leftovers();
        conn_test::end_stub_pppds();
        unlink(PID_FILE);
        clear_stub_calls();
        fs::remove_all("/etc/ppp/peers");
        fs::create_directories("/etc/ppp/peers");
        write_file("/etc/ppp/peers/myisp", "user \"alice\"\nplugin rp-pppoe.so eth0\npersist\n");
    }
    void TearDown() override
    {
        end_leftovers();
        conn_test::end_stub_pppds();
    }
};

TEST_F(Hangup, ClosingTheCallersTerminalEndsNeitherTheWindowsNorTheHelperNorTheLink)
{
    terminal_session s = start_on_terminal(as_dip_member({bin_dir + "/corvane-launch", "on"}), caller_env());
    ASSERT_GT(s.leader, 0);
    // Connected: the windows hold the pid file, pppd runs and the status
    // window shows.
    ASSERT_TRUE(awaited(
        [&] {
            drain(s.master);
            int w = windows_pid();
            return w > 0 && read_file(PID_FILE) == std::to_string(w) && !conn_test::detached_stub_pppds().empty() &&
                   visible_window(status_title) != "";
        },
        "the windows started with \"on\" to dial and show their status"))
        << read_file(err_path);
    const int windows = windows_pid(), helper = helper_pid();
    const std::vector<int> pppds = conn_test::detached_stub_pppds();
    ASSERT_GT(helper, 0);
    EXPECT_NE(session_of(windows), s.leader) << "the windows are in the caller's session";

    // The terminal goes, and with it the shell that led the session; the
    // rest of the session is told as su tells it.
    close(s.master);
    int status = 0;
    ASSERT_TRUE(awaited([&] { return waitpid(s.leader, &status, WNOHANG) == s.leader; }, "the session's leader to end"));
    for (int pid : members_of_session(s.leader))
        kill(pid, SIGHUP);
    EXPECT_TRUE(awaited([&] { return members_of_session(s.leader).empty(); }, "the session to end"));

    EXPECT_EQ(windows_pid(), windows);
    EXPECT_EQ(helper_pid(), helper);
    EXPECT_EQ(conn_test::detached_stub_pppds(), pppds);
    EXPECT_NE(visible_window(status_title), "");
    // The windows' output and error stay where the caller pointed them: the
    // terminal, gone now, and the file. (The helper writes to theirs,
    // handed over with each request.)
    EXPECT_TRUE(descriptor(windows, 1).starts_with(s.terminal)) << descriptor(windows, 1);
    EXPECT_EQ(descriptor(windows, 2), err_path);
}

} // namespace
