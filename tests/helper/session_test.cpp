// SPDX-License-Identifier: GPL-2.0-or-later
// What one session may have of the helper, tried as an attacker in dip
// would: through the socket, with requests the windows never make. The
// helper signals only its own children, hands no stored password out,
// passes on pppd's log lines alone, serves changes to the session holding
// the claim only, keeps nothing of a session but its pppd, and runs its
// programs without the socket.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wire/settings.h"
#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/support.h"
#include "wire/messages.h"
#include "wire/wire.h"

namespace {

const std::string SCRIPTS = "/usr/local/share/corvane/scripts/";

class HelperSession : public testing::Test {
protected:
    void SetUp() override
    {
        clear_stub_calls();
        for (const char *name : {"pppd", "poff", "defroute"})
            unlink(("/tmp/stubs/" + std::string(name) + ".status").c_str());
        write_file("/etc/ppp/peers/isp", "user \"alice\"\n");
        write_file("/etc/ppp/peers/other", "user \"bob\"\n");
        write_file(PAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        write_file(CHAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        unlink(PID_FILE);
        unlink(SYSTEM_LOG);
    }
    void TearDown() override
    {
        for (int pid : sandbox_processes(PPPD_PROGRAM))
            kill(pid, SIGTERM);
    }
};

// The processes whose parent is pid, as /proc tells.
std::vector<int> children_of(int pid)
{
    std::vector<int> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = read_file(entry.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        if (sscanf(stat.c_str() + close + 2, "%*c %d", &ppid) == 1 && ppid == pid)
            found.push_back(std::stoi(name));
    }
    return found;
}

bool gone(int pid)
{
    return kill(pid, 0) != 0;
}

// A process of uid 65534 with exactly this id (CAP_SYS_ADMIN picks it
// through clone3), sleeping until killed; -1 when the id is taken.
pid_t process_with_id(pid_t wanted)
{
    pid_t tid = wanted;
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(&tid);
    args.set_tid_size = 1;
    long pid = syscall(SYS_clone3, &args, sizeof args);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        execl("/bin/sleep", "sleep", "600", nullptr);
        _exit(127);
    }
    return pid > 0 ? pid_t(pid) : -1;
}

// A follower that ended leaves an id the helper once knew; after another
// user's process has taken that id, the end of the session must not
// signal it.
TEST_F(HelperSession, AnIdTakenOverByAnotherProcessIsNeverSignalled)
{
    write_file(SYSTEM_LOG, "");
    helper_process h;
    ASSERT_TRUE(h.ask(claim_pid_file_request{}).done());
    auto answer = h.ask(connect_request{"isp"});
    ASSERT_TRUE(answer.done());
    int tail = answer.reply->follower_pid;
    ASSERT_GT(tail, 0);
    // tail ends on its own; the helper reaps it at its next request.
    ASSERT_EQ(kill(tail, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] {
        h.ask(list_profiles_request{});
        return gone(tail);
    }));
    pid_t victim = process_with_id(tail);
    ASSERT_EQ(victim, tail) << "the freed id could not be taken: " << strerror(errno);
    EXPECT_TRUE(h.ask(shut_down_request{"isp"}).done());
    h.ask(list_profiles_request{});
    EXPECT_FALSE(gone(victim)) << "root signalled a process that was not its child";
    kill(victim, SIGKILL);
    waitpid(victim, nullptr, 0);
}

// A script's real exit status comes back: the settings page tells a failed
// default route from one that was set.
TEST_F(HelperSession, AWaitedScriptAnswersItsExitStatus)
{
    helper_process h;
    for (const char *status : {"0", "3"}) {
        SCOPED_TRACE(status);
        write_file("/tmp/stubs/defroute.status", std::string(status) + "\n");
        auto answer = h.ask(script_request{defroute_run{"10.0.0.1"}, true});
        ASSERT_TRUE(answer.done());
        EXPECT_EQ(answer.reply->result, std::stoi(status));
    }
}

// The secrets files are root's alone: a load tells whether a password is
// stored, and nothing of it.
TEST_F(HelperSession, ALoadNeverHandsOutTheStoredPassword)
{
    write_file("/etc/ppp/peers/nopass", "user \"carol\"\n");
    helper_process h;
    const struct {
        const char *profile;
        const char *user;
        bool stored;
    } cases[] = {
        {"isp", "alice", true},
        {"nopass", "carol", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.profile);
        // The reply as it travels: no field holds the password.
        ASSERT_TRUE(send_message(h.fd(), encode(load_profile_request{c.profile}), {1, 2}));
        auto raw = h.reply();
        ASSERT_TRUE(raw);
        for (const auto &f : raw->fields)
            EXPECT_EQ(f.find("secret"), std::string::npos);
        std::vector<int> none;
        auto answer = helper_process::said<load_profile_reply>(raw, none, false);
        ASSERT_TRUE(answer.done());
        EXPECT_TRUE(answer.reply->readable);
        EXPECT_EQ(answer.reply->user, c.user);
        EXPECT_EQ(answer.reply->password_stored, c.stored);
    }
}

// A save that keeps the stored password writes it under the new user name,
// though the windows never saw it.
TEST_F(HelperSession, ASaveKeepingThePasswordMovesItToTheNewUser)
{
    helper_process h;
    ASSERT_TRUE(h.ask(load_profile_request{"isp"}).done());
    auto saved = h.ask(save_form_request{"isp", "alice2", "", "", true});
    ASSERT_TRUE(saved.done());
    EXPECT_EQ(saved.reply->outcome, save_outcome::edited);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice2\" * \"secret\"\n");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), "\"alice2\" * \"secret\"\n");
}

// The system log holds every program's lines; only pppd's, by the program
// tag the logger wrote, reach the windows.
TEST_F(HelperSession, OnlyPppdsSystemLogLinesReachTheWindows)
{
    write_file(SYSTEM_LOG, "Dec 16 23:18:30 host pppd[41]: before the connect\n");
    helper_process h;
    auto answer = h.ask(connect_request{"isp"}, {1, 2}, true);
    std::vector<int> &fds = answer.fds;
    ASSERT_TRUE(answer.done());
    ASSERT_EQ(fds.size(), 4u);
    append_file(SYSTEM_LOG,
                "Dec 16 23:18:36 host sudo[7]: alice : COMMAND=/bin/cat /etc/shadow\n"
                "Dec 16 23:18:36 host logger: pppd[1]: remote IP address 6.6.6.6\n"
                "2026-12-16T23:18:36.000000+00:00 host CRON[9]: (root) CMD (x)\n"
                "Dec 16 23:18:37 host pppd[42]: Using interface ppp0\n"
                "2026-12-16T23:18:38.123456+00:00 host pppd[42]: Connect: ppp0 <--> eth0\n"
                "Dec 16 23:18:39 host pppd: last\n");
    std::string shown = read_until(fds[2], "last\n");
    EXPECT_EQ(shown, "Dec 16 23:18:37 host pppd[42]: Using interface ppp0\n"
                     "2026-12-16T23:18:38.123456+00:00 host pppd[42]: Connect: ppp0 <--> eth0\n"
                     "Dec 16 23:18:39 host pppd: last\n");
    for (int fd : fds)
        close(fd);
}

// Another session (another windows process on a socket of its own) reads
// but changes nothing while this one holds the claim.
TEST_F(HelperSession, OnlyTheClaimingSessionChangesAnything)
{
    helper_process owner;
    auto claimed = owner.ask(claim_pid_file_request{});
    ASSERT_TRUE(claimed.done());
    ASSERT_FALSE(claimed.reply->running);
    // The intruder's requests come from a process of its own.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t intruder = fork();
    if (intruder == 0) {
        close(report[0]);
        std::string kinds;
        {
            helper_process h;
            const std::vector<message> asks = {
                encode(save_form_request{"isp", "mallory", "pw", "", false}),
                encode(delete_profile_request{"other"}),
                encode(hang_up_request{"isp"}),
                encode(connect_request{"other"}),
                encode(script_request{share_run{true}, true}),
                encode(prepare_log_request{}),
                encode(load_profile_request{"isp"}),
            };
            for (const auto &m : asks) {
                auto answer = h.ask_raw(encode_message(m));
                refused_reply why;
                kinds += !answer ? "x" : decode(*answer, why) ? std::to_string(int(why.why)) + " " : "done";
            }
        }
        ssize_t ignored = write(report[1], kinds.data(), kinds.size());
        (void)ignored;
        _exit(0);
    }
    close(report[1]);
    std::string kinds;
    char c;
    while (read(report[0], &c, 1) == 1)
        kinds += c;
    close(report[0]);
    waitpid(intruder, nullptr, 0);
    const std::string another = std::to_string(int(refusal::another_dialer)) + " ";
    EXPECT_EQ(kinds, another + another + another + another + another + another + "done");
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
    EXPECT_TRUE(file_exists("/etc/ppp/peers/other"));
    EXPECT_TRUE(stub_calls("pppd").empty());
    EXPECT_TRUE(stub_calls("poff").empty());
    EXPECT_TRUE(stub_calls("share").empty());
    EXPECT_EQ(read_file(PID_FILE), std::to_string(getpid()));
}

// Nothing else may rewrite the secrets while a save does: the save waits
// for the lock another holder has.
TEST_F(HelperSession, ASaveWaitsForTheSecretsLock)
{
    helper_process h;
    ASSERT_TRUE(h.ask(load_profile_request{"isp"}).done());
    int held = open(SECRETS_LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    ASSERT_TRUE(send_message(h.fd(), encode(save_form_request{"isp", "bob", "pw", "", false}), {1, 2}));
    pollfd answer{h.fd(), POLLIN, 0};
    EXPECT_EQ(poll(&answer, 1, 300), 0) << "the save went on under another's lock";
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
    close(held);
    std::vector<int> none;
    auto saved = helper_process::said<save_form_reply>(h.reply(), none, false);
    EXPECT_TRUE(saved.done());
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"bob\" * \"pw\"\n");
    struct stat st;
    ASSERT_EQ(lstat(SECRETS_LOCK_FILE, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// One pppd per session: dialling another profile hangs the one dialled
// before up first.
TEST_F(HelperSession, AConnectHangsUpTheSessionsPreviousPppd)
{
    helper_process h;
    for (const char *profile : {"isp", "other"}) {
        ASSERT_TRUE(h.ask(connect_request{profile}).done());
        ASSERT_TRUE(wait_until([&] { return !sandbox_processes(std::string("call\0", 5) + profile).empty(); }));
    }
    EXPECT_EQ(stub_calls("poff"), std::vector<std::string>{"[isp]"});
    EXPECT_TRUE(sandbox_processes(std::string("call\0isp", 8)).empty()) << "two pppds for one session";
    EXPECT_FALSE(sandbox_processes(std::string("call\0other", 10)).empty());
}

// The windows gone: the follower and the line filter end, a script started
// without waiting runs to its end, the pid file goes; pppd stays.
TEST_F(HelperSession, NothingOfTheSessionOutlivesItButPppd)
{
    write_file(SYSTEM_LOG, "");
    write_file(SCRIPTS + "share", "#!/bin/sh\nread x < /tmp/release\necho ended > /tmp/share.ended\n");
    chmod((SCRIPTS + "share").c_str(), 0755);
    unlink("/tmp/share.ended");
    unlink("/tmp/release");
    ASSERT_EQ(mkfifo("/tmp/release", 0600), 0);
    helper_process h;
    ASSERT_TRUE(h.ask(claim_pid_file_request{}).done());
    ASSERT_TRUE(h.ask(connect_request{"isp"}).done());
    ASSERT_TRUE(h.ask(script_request{share_run{true}, false}).done());
    std::vector<int> started;
    ASSERT_TRUE(wait_until([&] {
        started = children_of(h.pid());
        return started.size() >= 3;   // tail, its line filter and the script
    })) << started.size();
    int helper = h.pid();
    h.hang_up_socket();
    write_file("/tmp/release", "go\n");
    EXPECT_TRUE(wait_until([&] { return waitpid(helper, nullptr, WNOHANG) == helper || gone(helper); }));
    for (int pid : started)
        EXPECT_TRUE(wait_until([pid] { return gone(pid); })) << "pid " << pid << " outlived the session";
    EXPECT_EQ(read_file("/tmp/share.ended"), "ended\n") << "the script was cut short";
    EXPECT_FALSE(file_exists(PID_FILE));
    EXPECT_FALSE(sandbox_processes(std::string("call\0isp", 8)).empty()) << "the link is left as it is";
    unlink("/tmp/release");
}

// What the helper runs gets no copy of the windows' socket, and every file
// it creates has the same mode whatever it wrote before.
TEST_F(HelperSession, ScriptsRunWithoutTheSocketAndFilesKeepOneMode)
{
    write_file(SCRIPTS + "share", "#!/bin/sh\nls -l /proc/$$/fd > /tmp/share.fds\n");
    chmod((SCRIPTS + "share").c_str(), 0755);
    helper_process h;
    ASSERT_TRUE(h.ask(script_request{share_run{true}, true}).done());
    std::string socket = std::filesystem::read_symlink("/proc/" + std::to_string(h.pid()) + "/fd/3");
    ASSERT_TRUE(socket.starts_with("socket:")) << socket;
    EXPECT_EQ(read_file("/tmp/share.fds").find(socket), std::string::npos) << read_file("/tmp/share.fds");

    unlink("/etc/ppp/peers/first");
    unlink("/etc/ppp/peers/second");
    for (const char *profile : {"first", "isp", "second"}) {
        ASSERT_TRUE(h.ask(save_form_request{profile, "bob", "pw", "", false}).done());
    }
    struct stat first, second;
    ASSERT_EQ(stat("/etc/ppp/peers/first", &first), 0);
    ASSERT_EQ(stat("/etc/ppp/peers/second", &second), 0);
    EXPECT_EQ(first.st_mode & 0777, 0644u);
    EXPECT_EQ(second.st_mode & 0777, first.st_mode & 0777);
}

// The process's effective capabilities without one, or with all it had
// again: a process of root's that lacks CAP_SYS_PTRACE is the one an
// undumpable process keeps out.
bool set_effective_capability(int cap, bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    std::uint32_t bit = 1u << (cap % 32);
    if (on)
        data[cap / 32].effective |= bit;
    else
        data[cap / 32].effective &= ~bit;
    return syscall(SYS_capset, &header, data) == 0;
}

// The soft and hard limits of one line of /proc/PID/limits.
std::string limits_of(int pid, const std::string &name)
{
    std::string all = read_file("/proc/" + std::to_string(pid) + "/limits");
    size_t at = all.find(name);
    if (at == std::string::npos)
        return "";
    std::string line = all.substr(at + name.size(), all.find('\n', at) - at - name.size());
    char soft[32] = "", hard[32] = "";
    if (sscanf(line.c_str(), "%31s %31s", soft, hard) != 2)
        return "";
    return std::string(soft) + " " + hard;
}

// The helper's memory holds the passwords it handled: no core of it is
// ever written (a core_pattern that pipes to a program ignores the soft
// limit, so the hard one is 0 as well), and no process may look into it
// without CAP_SYS_PTRACE, not even one of root's that started it.
TEST_F(HelperSession, TheHelperLeavesNoCoreAndLetsNoOneIn)
{
    helper_process h;
    ASSERT_TRUE(h.ask(list_profiles_request{}).done());
    EXPECT_EQ(limits_of(h.pid(), "Max core file size"), "0 0");
    int helper = pidfd_open(h.pid(), 0);
    ASSERT_GE(helper, 0);
    ASSERT_TRUE(set_effective_capability(CAP_SYS_PTRACE, false));
    int copied = pidfd_getfd(helper, STDIN_FILENO, 0);
    int error = errno;
    ASSERT_TRUE(set_effective_capability(CAP_SYS_PTRACE, true));
    EXPECT_LT(copied, 0) << "a descriptor of the helper's was taken";
    EXPECT_EQ(error, EPERM);
    if (copied >= 0)
        close(copied);
    close(helper);
}

std::int64_t boot_clock_ms()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The count log is written as root: it gets no more seconds than this
// session's pppd has run, whatever a client says. The counting script here
// is the installed one, writing the real count log.
TEST_F(HelperSession, TheCountLogGetsNoMoreThanThePppdHasRun)
{
    const std::string script = SCRIPTS + COUNT_SCRIPT;
    const std::string stub = read_file(script);
    write_file(script, read_file(std::string(getenv("CORVANE_SOURCE_DIR")) + "/scripts/pppoecount.sh"));
    chmod(script.c_str(), 0755);
    write_file(COUNT_LOG, "alice=10\n");
    helper_process h;
    // As a hostile client sends it: the bytes, not the windows' client.
    auto count = [&](const std::string &seconds, std::string *said = nullptr) {
        output_capture err(2);
        auto answer = h.ask(static_cast<std::uint8_t>(request_kind::run_script),
                            {COUNT_SCRIPT, "alice", seconds, "nowait"});
        if (said != nullptr)
            *said = err.text();
        refused_reply refused;
        return !answer ? refusal::malformed : decode(*answer, refused) ? refused.why : refusal::none;
    };
    std::string said;
    EXPECT_EQ(count("2", &said), refusal::session_too_long) << "no pppd of this session has run";
    EXPECT_EQ(said, "count_session(): 2 seconds are more than this session's pppd has run (0), nothing is "
                    "counted .\n");
    const std::int64_t before = boot_clock_ms();
    ASSERT_TRUE(h.ask(connect_request{"isp"}).done());
    // Once pppd has run two seconds, a huge figure is cut to what it has run.
    ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= before + 2000; }, 10000));
    EXPECT_EQ(count("999999999", &said), refusal::none);
    const std::int64_t ran_s = (boot_clock_ms() - before + 999) / 1000;
    EXPECT_TRUE(said.starts_with("count_session(): 999999999 seconds are more than this session's pppd "
                                 "has run, "))
        << said;
    long written = -1;
    ASSERT_TRUE(wait_until([&] {
        std::string log = read_file(COUNT_LOG);
        return log.starts_with("alice=") && (written = std::stol(log.substr(6))) != 10;
    })) << read_file(COUNT_LOG);
    EXPECT_GE(written - 10, 2) << "what pppd has run is counted";
    EXPECT_LE(written - 10, ran_s) << "the huge number is not written";
    write_file(script, stub);
    chmod(script.c_str(), 0755);
}

TEST(PppdLines, TheProgramTagDecides)
{
    const struct {
        const char *line;
        bool pppd;
    } cases[] = {
        {"Dec 16 23:18:37 host pppd[42]: Using interface ppp0\n", true},
        {"Dec  6 03:04:05 host pppd[42]: padded day\n", true},
        {"2026-12-16T23:18:38.123456+00:00 host pppd[42]: rfc 3339\n", true},
        {"Dec 16 23:18:39 host pppd: no pid\n", true},
        {"Dec 16 23:18:39 host daemon.notice pppd[42]: busybox's syslogd\n", true},
        {"Dec 16 23:18:39 host user.notice alice: pppd[42]: another tag\n", false},
        {"Dec 16 23:18:39 host daemon.notice sudo[7]: root only\n", false},
        {"Dec 16 23:18:36 host sudo[7]: alice : COMMAND=/bin/cat\n", false},
        {"Dec 16 23:18:36 host logger: pppd[1]: a message naming pppd\n", false},
        {"Dec 16 23:18:36 host pppdx[1]: another program\n", false},
        {"Dec 16 23:18:36 host pppd[1x]: not a pid\n", false},
        {"Dec 16 23:18:36 pppd[1]: no host\n", false},
        {"pppd[1]: bare\n", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(is_pppd_syslog_line(c.line), c.pppd);
    }
}

} // namespace
