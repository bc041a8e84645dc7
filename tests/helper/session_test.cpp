// SPDX-License-Identifier: GPL-2.0-or-later
// What one session may have of the helper, tried as an attacker in dip
// would: through the socket, with requests the windows never make. The
// helper signals only its own children, hands no stored password out,
// passes on pppd's log lines alone, serves changes to the session holding
// the claim only, keeps nothing of a session but its pppd, and runs its
// programs without the socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/sched.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/settings.h"
#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/setuid.h"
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
// though the windows never saw it; the profile's own peer file says whose
// password that is, whatever was loaded before (here nothing).
TEST_F(HelperSession, ASaveKeepingThePasswordMovesItToTheNewUser)
{
    helper_process h;
    auto saved = h.ask(save_form_request{"isp", "alice2", "", "", true});
    ASSERT_TRUE(saved.done());
    EXPECT_EQ(saved.reply->outcome, save_outcome::edited);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice2\" * \"secret\"\n");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), "\"alice2\" * \"secret\"\n");
}

// A save replaces the lines of the user its own profile's peer file names
// when it begins, and a kept password is that user's: never the values of
// another profile that was loaded or saved before.
TEST_F(HelperSession, ASaveTouchesOnlyItsOwnProfilesSecrets)
{
    write_file("/etc/ppp/peers/other", "user \"dave\"\n");
    const std::string stored = "\"alice\" * \"secret\"\n\"dave\" * \"dpw\"\n";
    struct save_case {
        const char *what;
        std::vector<save_form_request> saves;
        std::string secrets;
    };
    const save_case cases[] = {
        {"two profiles saved one after the other",
         {{"isp", "bob", "bpw", "", false}, {"other", "carol", "cpw", "", false}},
         "\"bob\" * \"bpw\"\n\"carol\" * \"cpw\"\n"},
        {"a kept password after another profile's save",
         {{"isp", "bob", "bpw", "", false}, {"other", "carol", "", "", true}},
         "\"bob\" * \"bpw\"\n\"carol\" * \"dpw\"\n"},
        {"a kept password after another profile's load",
         {{"other", "carol", "", "", true}},
         "\"alice\" * \"secret\"\n\"carol\" * \"dpw\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file("/etc/ppp/peers/isp", "user \"alice\"\n");
        write_file("/etc/ppp/peers/other", "user \"dave\"\n");
        write_file(PAP_SECRETS_FILE, stored);
        write_file(CHAP_SECRETS_FILE, stored);
        helper_process h;
        ASSERT_TRUE(h.ask(load_profile_request{"isp"}).done());
        for (const auto &save : c.saves)
            ASSERT_TRUE(h.ask(save).done());
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), c.secrets);
        EXPECT_EQ(read_file(CHAP_SECRETS_FILE), c.secrets);
    }
}

// pppd's messages are read where only pppd writes: with the system
// logger's file alone on the machine and a peer file without a log of its
// own, pppd is told to write the dialer's log, and lines any local user can
// have the system logger write (logger -t pppd, -t 'pppd[1]') never reach
// the windows.
TEST_F(HelperSession, OnlyPppdsOwnLinesReachTheWindows)
{
    write_file(SYSTEM_LOG, "Dec 16 23:18:30 host pppd[41]: before the connect\n");
    // pppd's messages come when the test writes them, after the others'.
    unlink("/tmp/stubs/pppd.playback");
    ASSERT_EQ(mkfifo("/tmp/stubs/pppd.playback", 0600), 0);
    helper_process h;
    auto answer = h.ask(connect_request{"isp"}, {1, 2}, true);
    std::vector<int> &fds = answer.fds;
    ASSERT_TRUE(answer.done());
    ASSERT_EQ(fds.size(), 4u);
    EXPECT_EQ(answer.reply->followed, PPPD_LOG_FILE);
    EXPECT_EQ(stub_calls("pppd"), std::vector<std::string>{"[call][isp][logfile][" +
                                                           std::string(PPPD_LOG_FILE) + "]"});
    append_file(SYSTEM_LOG,
                "Dec 16 23:18:36 host pppd: remote IP address 10.6.6.6\n"
                "Dec 16 23:18:36 host pppd[1]: Connection terminated.\n"
                "Dec 16 23:18:36 host pppd[42]: Using interface ppp9\n");
    write_file("/tmp/stubs/pppd.playback", "Using interface ppp0\nlast\n");
    std::string shown = read_until(fds[2], "last\n");
    EXPECT_EQ(shown, "Using interface ppp0\nlast\n");
    for (int fd : fds)
        close(fd);
    unlink("/tmp/stubs/pppd.playback");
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

// The stand-in pppds that hold a link (each detached part lists itself),
// of any profile, still running.
std::vector<int> pppds_holding_links()
{
    std::vector<int> running;
    std::istringstream listed(file_exists("/tmp/stubs/pppd.detached")
                                  ? read_file("/tmp/stubs/pppd.detached") : "");
    for (int pid; listed >> pid;)
        if (read_file("/proc/" + std::to_string(pid) + "/cmdline")
                .find(std::string(PPPD_PROGRAM) + std::string("\0call\0", 6)) != std::string::npos)
            running.push_back(pid);
    return running;
}

// One pppd per session, of any profile: each connect ends the one the
// session dialled before (the daemon it detached into), and nothing but the
// last one outlives the session.
TEST_F(HelperSession, OnePppdPerSessionOfAnyProfile)
{
    unlink("/tmp/stubs/pppd.detached");
    helper_process h;
    for (const char *profile : {"isp", "isp", "isp", "isp", "other", "other"}) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(h.ask(connect_request{profile}).done());
        std::vector<int> running;
        ASSERT_TRUE(wait_until([&] {
            running = pppds_holding_links();
            return !running.empty() &&
                   read_file("/proc/" + std::to_string(running.back()) + "/cmdline")
                           .find(std::string("call\0", 5) + profile) != std::string::npos;
        }));
        EXPECT_EQ(running.size(), 1u) << "more than one pppd for one session";
    }
    int helper = h.pid();
    h.hang_up_socket();
    ASSERT_TRUE(wait_until([&] { return waitpid(helper, nullptr, WNOHANG) == helper || gone(helper); }));
    std::vector<int> left = pppds_holding_links();
    ASSERT_EQ(left.size(), 1u) << "the session left more than its one pppd";
    EXPECT_NE(read_file("/proc/" + std::to_string(left[0]) + "/cmdline").find(std::string("call\0other", 10)),
              std::string::npos);
}

// Another local user's process that passes for the profile's pppd (its
// name, its command line) is none: it is neither waited for after a
// hang-up nor counted among the profile's pppds.
TEST_F(HelperSession, AnotherUsersDecoyIsNoPppd)
{
    if (std::string why = setuid_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    unlink("/tmp/stubs/pppd.detached");
    std::vector<pid_t> decoys = {start_pppd_decoy("isp", decoy_shape::exact),
                                 start_pppd_decoy("isp", decoy_shape::among_words)};
    for (pid_t decoy : decoys)
        ASSERT_GT(decoy, 0);
    ASSERT_TRUE(wait_until([&] {
        return read_file("/proc/" + std::to_string(decoys[0]) + "/comm") == "pppd\n" &&
               read_file("/proc/" + std::to_string(decoys[1]) + "/cmdline").find("pppd") != std::string::npos;
    }));
    helper_process h;
    ASSERT_TRUE(h.ask(claim_pid_file_request{}).done());
    ASSERT_TRUE(h.ask(connect_request{"isp"}).done());
    ASSERT_TRUE(wait_until([] { return !pppds_holding_links().empty(); }));
    std::vector<int> found = pppd_call_pids("isp");
    for (pid_t decoy : decoys)
        EXPECT_EQ(std::find(found.begin(), found.end(), decoy), found.end()) << "decoy " << decoy;

    // poff, as root, may end the decoy named pppd; the other runs on.
    output_capture out(1);
    ASSERT_TRUE(h.ask(hang_up_request{"isp"}).done());
    ASSERT_TRUE(h.ask(connect_request{"isp"}).done());
    EXPECT_EQ(out.text().find("has not ended yet"), std::string::npos) << out.text();
    for (pid_t decoy : decoys) {
        kill(decoy, SIGKILL);
        waitpid(decoy, nullptr, 0);
    }
}

// The windows gone: the follower ends, a script started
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
    // The follower's output stays open, as the windows keep reading it: a
    // tail whose output is closed ends at its next line.
    auto connected = h.ask(connect_request{"isp"}, {1, 2}, true);
    ASSERT_TRUE(connected.done());
    ASSERT_TRUE(h.ask(script_request{share_run{true}, false}).done());
    std::vector<int> started;
    ASSERT_TRUE(wait_until([&] {
        started.clear();
        // The pppd's daemon is the helper's child too, and stays.
        for (int pid : children_of(h.pid()))
            if (read_file("/proc/" + std::to_string(pid) + "/comm") != "pppd\n")
                started.push_back(pid);
        return started.size() >= 2;   // tail and the script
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
    helper_process::close_all(connected.fds);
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
    int helper = static_cast<int>(syscall(SYS_pidfd_open, h.pid(), 0));
    ASSERT_GE(helper, 0);
    ASSERT_TRUE(set_effective_capability(CAP_SYS_PTRACE, false));
    int copied = static_cast<int>(syscall(SYS_pidfd_getfd, helper, STDIN_FILENO, 0));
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

// Root's pppd of a link the dialer did not dial, as the test starts one: a
// process of root's that runs the installed pppd's path (another program
// bound there for its life), and its pid file for ppp0 in /run.
class roots_pppd {
public:
    roots_pppd()
    {
        EXPECT_EQ(mount("/bin/sleep", PPPD_PROGRAM, nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        pid_ = fork();
        if (pid_ == 0) {
            execl(PPPD_PROGRAM, "pppd", "300", static_cast<char *>(nullptr));
            _exit(127);
        }
        started_ms_ = boot_clock_ms();
    }
    ~roots_pppd()
    {
        end();
        umount(PPPD_PROGRAM);
        unlink(PID_PATH);
    }
    roots_pppd(const roots_pppd &) = delete;
    roots_pppd &operator=(const roots_pppd &) = delete;
    int pid() const { return pid_; }
    std::int64_t started_ms() const { return started_ms_; }
    void end()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    static constexpr const char *PID_PATH = "/run/ppp0.pid";

private:
    int pid_ = 0;
    std::int64_t started_ms_ = 0;
};

// A count asked of h as a client sends it; the refusal, none when counted.
refusal ask_count(helper_process &h, const std::string &seconds)
{
    auto answer = h.ask(static_cast<std::uint8_t>(request_kind::run_script),
                        {COUNT_SCRIPT, "alice", seconds, "nowait"});
    refused_reply refused;
    return !answer ? refusal::malformed : decode(*answer, refused) ? refused.why : refusal::none;
}

// The seconds the count log holds for alice beyond start, once it changed.
long counted_beyond(long start)
{
    long written = -1;
    bool changed = wait_until([&] {
        std::string log = read_file(COUNT_LOG);
        return log.starts_with("alice=") && (written = std::stol(log.substr(6))) != start;
    });
    return changed ? written - start : -1;
}

// A session on a link the dialer did not dial (up at boot, or by pon) is
// counted, as far as what root can check allows: since pppd's own pid file
// for the link's interface was written, never before its pppd started; a
// pid file seen while the link was up still counts once the link and its
// file are gone. With nothing root can check, nothing is counted.
TEST_F(HelperSession, ALinkRootsPppdBroughtUpIsCountedAsFarAsRootCanCheck)
{
    const std::string script = SCRIPTS + COUNT_SCRIPT;
    const std::string stub = read_file(script);
    write_file(script, read_file(std::string(getenv("CORVANE_SOURCE_DIR")) + "/scripts/pppoecount.sh"));
    chmod(script.c_str(), 0755);

    {
        SCOPED_TRACE("the pid file written a while after pppd started bounds the count");
        write_file(COUNT_LOG, "alice=10\n");
        roots_pppd pppd;
        ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= pppd.started_ms() + 3000; }, 10000));
        const std::int64_t written_ms = boot_clock_ms();
        write_file(roots_pppd::PID_PATH, std::to_string(pppd.pid()) + "\n");
        helper_process h;
        ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= written_ms + 1000; }, 10000));
        EXPECT_EQ(ask_count(h, "999999999"), refusal::none);
        const long ran_s = (boot_clock_ms() - written_ms + 999) / 1000;
        long counted = counted_beyond(10);
        EXPECT_GE(counted, 1) << "what the link has been up is counted";
        EXPECT_LE(counted, ran_s) << "no more than since the pid file was written";
    }
    {
        SCOPED_TRACE("a pid file older than its pppd: since pppd started");
        write_file(COUNT_LOG, "alice=10\n");
        roots_pppd pppd;
        write_file(roots_pppd::PID_PATH, std::to_string(pppd.pid()) + "\n");
        timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, roots_pppd::PID_PATH, hour_ago, 0), 0);
        helper_process h;
        ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= pppd.started_ms() + 1000; }, 10000));
        EXPECT_EQ(ask_count(h, "999999999"), refusal::none);
        const long ran_s = (boot_clock_ms() - pppd.started_ms() + 999) / 1000;
        long counted = counted_beyond(10);
        EXPECT_GE(counted, 1);
        EXPECT_LE(counted, ran_s) << "not the hour the file's time claims";
    }
    {
        SCOPED_TRACE("seen while up, counted once the link and its file are gone");
        write_file(COUNT_LOG, "alice=10\n");
        roots_pppd pppd;
        helper_process h;
        ASSERT_TRUE(h.ask(list_profiles_request{}).done());
        const std::int64_t written_ms = boot_clock_ms();
        write_file(roots_pppd::PID_PATH, std::to_string(pppd.pid()) + "\n");
        // The helper reads what /run told it before it takes the next request.
        ASSERT_TRUE(h.ask(list_profiles_request{}).done());
        ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= written_ms + 1000; }, 10000));
        pppd.end();
        unlink(roots_pppd::PID_PATH);
        EXPECT_EQ(ask_count(h, "999999999"), refusal::none);
        const long ran_s = (boot_clock_ms() - written_ms + 999) / 1000;
        long counted = counted_beyond(10);
        EXPECT_GE(counted, 1);
        EXPECT_LE(counted, ran_s);
    }

    // Nothing root can check: refused as when no link was seen at all.
    struct unchecked_case {
        const char *what;
        std::function<void(const roots_pppd &)> make;
    };
    const unchecked_case cases[] = {
        {"no pid file", [](const roots_pppd &) {}},
        {"a pid file of a user's",
         [](const roots_pppd &p) {
             write_file(roots_pppd::PID_PATH, std::to_string(p.pid()) + "\n");
             ASSERT_EQ(chown(roots_pppd::PID_PATH, 1000, 1000), 0);
         }},
        {"a pid file others may write",
         [](const roots_pppd &p) {
             write_file(roots_pppd::PID_PATH, std::to_string(p.pid()) + "\n");
             ASSERT_EQ(chmod(roots_pppd::PID_PATH, 0666), 0);
         }},
        {"a symbolic link to a pid file",
         [](const roots_pppd &p) {
             write_file("/run/elsewhere.pid", std::to_string(p.pid()) + "\n");
             ASSERT_EQ(symlink("/run/elsewhere.pid", roots_pppd::PID_PATH), 0);
         }},
        {"a second name of a pid file",
         [](const roots_pppd &p) {
             write_file("/run/elsewhere.pid", std::to_string(p.pid()) + "\n");
             ASSERT_EQ(link("/run/elsewhere.pid", roots_pppd::PID_PATH), 0);
         }},
        {"a pid file naming a process that is no pppd",
         [](const roots_pppd &) { write_file(roots_pppd::PID_PATH, std::to_string(getpid()) + "\n"); }},
        {"a pid file naming a pppd that has ended",
         [](const roots_pppd &p) {
             write_file(roots_pppd::PID_PATH, std::to_string(p.pid()) + "\n");
             const_cast<roots_pppd &>(p).end();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(COUNT_LOG, "alice=10\n");
        roots_pppd pppd;
        c.make(pppd);
        helper_process h;
        ASSERT_TRUE(wait_until([&] { return boot_clock_ms() >= pppd.started_ms() + 1000; }, 10000));
        output_capture err(2);
        EXPECT_EQ(ask_count(h, "2"), refusal::session_too_long);
        EXPECT_NE(err.text().find("nothing is counted"), std::string::npos) << err.text();
        unlink("/run/elsewhere.pid");
    }
    EXPECT_EQ(read_file(COUNT_LOG), "alice=10\n");
    write_file(script, stub);
    chmod(script.c_str(), 0755);
}

} // namespace
