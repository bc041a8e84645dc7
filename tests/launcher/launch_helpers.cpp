// SPDX-License-Identifier: GPL-2.0-or-later
#include "launch_helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "corvane_paths.h"
#include "support/support.h"
#include "wire/wire.h"
#include "common/resources.h"

namespace fs = std::filesystem;

namespace launch {

// Lays out a launcher installation under /tmp, runs the launcher in a forked child with a chosen
// process state, and parses the text records left behind. install() has to come before each
// start(), because it wipes both directories and so ties any record found later to that run. Two
// files in record_dir carry the timing: "hold" exists from before the fork until the launcher has
// been reaped, and the appearance of "run" means the windows have written their record. Output
// comes back separately, through two pipes that start() reads until both are closed.
const std::string work_dir = "/tmp/launcher-test";
const std::string install_dir = work_dir + "/bin";
const std::string link_path = work_dir + "/elsewhere/corvane-launch";

namespace {

const std::string record_dir = "/tmp/launcher-record";

// Walks from dir up to /tmp, giving every level to root with mode 0755, and only then hands dir
// itself to owner. A failed ASSERT leaves just this function, so callers of install() have to look
// at HasFatalFailure().
void make_dir(const std::string &dir, uid_t owner = 0)
{
    fs::create_directories(dir);
    // has_relative_path() ends the walk at "/", whose parent is "/" again, for a directory that is
    // not under /tmp.
    for (fs::path p = dir; p != "/tmp" && p.has_relative_path(); p = p.parent_path()) {
        ASSERT_EQ(chown(p.c_str(), 0, 0), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
    }
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0) << dir;
}

// Replaces whatever the sandbox put at the helper's place (the built helper,
// or an earlier test's recorder).
void install_helper(const helper_layout &h)
{
    const fs::path path = HELPER_PATH;
    const fs::path dir = path.parent_path();
    fs::remove_all(dir);
    if (!h.dir_present)
        return;
    fs::create_directories(dir);
    // Starts at the parent, since the helper's own directory gets its owner and mode from the
    // layout below.
    for (fs::path p = dir.parent_path(); p != "/usr/local" && p.has_relative_path(); p = p.parent_path()) {
        ASSERT_EQ(chown(p.c_str(), 0, 0), 0) << p;
        ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
    }
    if (h.present)
        copy_owned(LAUNCHER_HELPER_RECORDER, path, h.mode, h.owner, h.group);
    ASSERT_EQ(chown(dir.c_str(), h.dir_owner, h.dir_group), 0) << dir;
    // Set explicitly because create_directories applies the umask: under 022 a wanted 0777 would
    // come out as 0755.
    ASSERT_EQ(chmod(dir.c_str(), h.dir_mode), 0) << dir;
}

// Reads whatever is ready on the open descriptors, closing those at EOF.
void drain(int fds[2], std::string *texts[2], int timeout_ms)
{
    // Holds only the streams still open, so an index here need not match the one in fds; the
    // descriptor number leads back to the stream.
    pollfd p[2];
    int n = 0;
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            p[n++] = {fds[i], POLLIN, 0};
    if (n == 0 || poll(p, n, timeout_ms) <= 0)
        return;
    for (int k = 0; k < n; ++k) {
        // A hang-up sets revents without POLLIN, and the read below then returns 0, which is how
        // the end of a stream is noticed.
        if (p[k].revents == 0)
            continue;
        int i = p[k].fd == fds[0] ? 0 : 1;
        char buf[4096];
        ssize_t got = read(fds[i], buf, sizeof buf);
        if (got > 0) {
            texts[i]->append(buf, static_cast<size_t>(got));
        } else {
            close(fds[i]);
            // The -1 keeps the stream out of the next poll and tells the loop in start() that it
            // is finished.
            fds[i] = -1;
        }
    }
}

// In a child about to become the caller: ends it, saying why, when a step
// of setting up the caller's state failed.
void check(bool ok, const char *what)
{
    if (ok)
        return;
    perror(what);
    // _exit skips the exit handlers and unflushed buffers inherited from the test runner. 126
    // keeps a failed setup apart from a failed execve, which gives 127.
    _exit(126);
}

// Keeps the new session and its terminal until the windows have written
// their record (or a deadline has passed), then ends with the launcher's
// status.
[[noreturn]] void lead_session(pid_t launcher)
{
    int status = 0;
    waitpid(launcher, &status, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!file_exists(record_dir + "/run") && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (!file_exists(record_dir + "/run"))
        fprintf(stderr, "the terminal's session ended after 20 s without the windows' record\n");
    // A launcher killed by a signal is reported as a shell would do it, for example 137 for signal
    // 9.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Makes this child the leader of a new session with a new terminal, then
// forks: the leader stays behind, the returning child has the terminal as
// its controlling terminal and standard input and is no session leader.
void enter_terminal_session()
{
    check(setsid() >= 0, "setsid");
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "posix_openpt");
    const char *name = ptsname(master);
    check(name != nullptr, "ptsname");
    int slave = open(name, O_RDWR | O_NOCTTY);
    check(slave >= 0 && ioctl(slave, TIOCSCTTY, 0) == 0, "TIOCSCTTY");
    // Forking after TIOCSCTTY gives the child the controlling terminal by inheritance without
    // making it session leader. The process start() waits for is therefore the leader, which
    // passes the launcher's status on.
    pid_t launcher = fork();
    check(launcher >= 0, "fork");
    if (launcher > 0)
        lead_session(launcher);
    check(dup2(slave, 0) == 0, "dup2");
    close(slave);
}

// The order matters: close_range comes first or it would close what later steps open, the
// terminal's fork precedes the other settings so that the session leader does not take them on,
// and the requested closes come last because check() reports on descriptor 2.
void take_caller_state(const caller_state &state)
{
    // Only what the state names is handed on, not what the test runner left open.
    check(close_range(3, ~0u, 0) == 0, "close_range");
    if (state.terminal)
        enter_terminal_session();
    umask(state.mask);
    if (!state.cwd.empty())
        check(chdir(state.cwd.c_str()) == 0, "chdir");
    if (state.extra_fd >= 0) {
        int fd = open((work_dir + "/caller-file").c_str(), O_RDWR | O_CREAT, 0600);
        check(fd >= 0 && dup2(fd, state.extra_fd) == state.extra_fd, "caller-file");
        // If open already returned the wanted number, dup2 changed nothing and closing fd would
        // lose the file.
        if (fd != state.extra_fd)
            close(fd);
    }
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : state.blocked)
        sigaddset(&blocked, sig);
    // Blocked and ignored signals both survive execve, which is how they reach the launcher.
    check(sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0, "sigprocmask");
    for (int sig : state.ignored)
        check(signal(sig, SIG_IGN) != SIG_ERR, "signal");
    for (const auto &[resource, limit] : state.limits)
        check(setrlimit(resource, &limit) == 0, "setrlimit");
    for (int fd : state.closed)
        close(fd);
}

// "SOFT HARD" as the recorder writes them.
rlimit limit_of(const std::string &text)
{
    // "32 1024" gives a soft limit of 32 and a hard limit of 1024.
    size_t blank = text.find(' ');
    return {std::stoull(text.substr(0, blank)), std::stoull(text.substr(blank + 1))};
}

} // namespace

void install(const layout &l)
{
    // The helper's place is the machine's own outside the sandbox.
    ASSERT_TRUE(in_sandbox()) << "the launcher tests run only inside tests/support/sandbox";
    fs::remove_all(work_dir);
    fs::remove_all(record_dir);
    fs::create_directories(record_dir);
    // Recorders running as different users must all be able to create files here; chmod, unlike
    // directory creation, is not cut by the umask.
    chmod(record_dir.c_str(), 01777);
    make_dir(l.dir, l.dir_owner);
    make_dir(fs::path(link_path).parent_path());
    const char *bin = getenv("CORVANE_LAUNCH_BIN");
    ASSERT_NE(bin, nullptr) << "CORVANE_LAUNCH_BIN is not set";
    // setgid is added to whichever mode was chosen, so 04755 becomes 06755. Without setuid,
    // dip_only no longer affects the mode, but still decides the group below.
    mode_t mode = (!l.setuid ? 0755 : l.dip_only ? 04754 : 04755) | (l.setgid ? 02000 : 0);
    copy_owned(bin, l.dir + "/corvane-launch", mode, l.launcher_owner, l.dip_only ? dip_gid() : 0);
    // Indexed by the dialer enumerators in their declared order; the entry for missing is a
    // filler, as that case copies nothing.
    const mode_t dialer_modes[] = {0755, 0, 0644, 0757};
    if (l.d != dialer::missing)
        copy_owned(LAUNCHER_RECORDER, l.dir + "/corvane", dialer_modes[static_cast<int>(l.d)]);
    fs::create_symlink(l.dir + "/corvane-launch", link_path);
    install_helper(l.helper);
}

run start(const std::vector<std::string> &command, const std::vector<std::string> &env, const caller_state &state)
{
    run r;
    const std::string hold = record_dir + "/hold";
    // With a terminal, the session leader ends only after the record exists or its wait runs out,
    // so holding the dialer until that leader is reaped would stall both.
    if (!state.terminal)
        write_file(hold, "");
    std::vector<std::string> args = command, envs = env;
    std::vector<char *> argv = c_pointers(args), envp = c_pointers(envs);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return r;
    }
    r.pid = fork();
    if (r.pid == 0) {
        // Must precede take_caller_state(), which closes everything from 3 up. The copies at 1 and
        // 2 lack close-on-exec and so survive execve.
        dup2(out[1], 1);
        dup2(err[1], 2);
        take_caller_state(state);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent kept a write end open, the pipes would never reach end of file.
    close(out[1]);
    close(err[1]);
    int fds[2] = {out[0], err[0]};
    std::string *texts[2] = {&r.out, &r.err};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool reaped = false;
    // Reading and waiting alternate because a child facing a full pipe would block and never end.
    // The loop goes on after the launcher is reaped, as processes it started may still hold the
    // pipes.
    while ((!reaped || fds[0] >= 0 || fds[1] >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (!reaped && waitpid(r.pid, &r.status, WNOHANG) == r.pid) {
            reaped = true;
            // Sampled before the hold is lifted; afterwards the dialer could write its record and
            // hide that the launcher returned first.
            r.returned_first = !file_exists(record_dir + "/run");
            unlink(hold.c_str());
        }
        drain(fds, texts, 10);
    }
    if (!reaped) {
        ADD_FAILURE() << "the launcher did not end before the deadline";
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &r.status, 0);
    }
    EXPECT_TRUE(fds[0] < 0 && fds[1] < 0) << "the output was still open at the deadline";
    for (int fd : fds)
        if (fd >= 0)
            close(fd);
    // Lifts the hold when the deadline passed first; otherwise the file is already gone and the
    // call has no effect.
    unlink(hold.c_str());
    return r;
}

namespace {

// Each line is a key, a blank and a value. Unknown keys are skipped, a repeated text or number key
// keeps its last value, and no file at all gives nullopt.
std::optional<record> read_record(const std::string &name)
{
    std::ifstream in(record_dir + "/" + name);
    if (!in)
        return std::nullopt;
    record rec;
    std::map<std::string, std::string *> texts{{"uid", &rec.uids}, {"umask", &rec.umask},
        {"sigchld", &rec.sigchld}, {"gid", &rec.gids}, {"groups", &rec.groups}, {"sigblk", &rec.sigblk},
        {"sigign", &rec.sigign}, {"capprm", &rec.capprm}, {"capeff", &rec.capeff}, {"capamb", &rec.capamb},
        {"cwd", &rec.cwd}, {"dev_tty", &rec.dev_tty}, {"helper_fd", &rec.helper_fd},
        {"helper_socket", &rec.helper_socket}, {"helper_answer", &rec.helper_answer}, {"fd3", &rec.fd3}};
    std::map<std::string, long *> numbers{{"pid", &rec.pid}, {"sid", &rec.sid}, {"tty_nr", &rec.tty_nr}};
    for (std::string line; std::getline(in, line);) {
        std::string key = line.substr(0, line.find(' '));
        // Only the first blank splits, so "fd 9 /tmp/a b" gives the value "9 /tmp/a b", stored as
        // entry 9 naming "/tmp/a b". A key standing alone gives an empty value.
        std::string value = line.size() > key.size() ? line.substr(key.size() + 1) : "";
        if (texts.count(key))
            *texts[key] = value;
        else if (numbers.count(key))
            *numbers[key] = std::stol(value);
        else if (key == "arg")
            rec.args.push_back(value);
        else if (key == "env")
            rec.env.push_back(value);
        else if (key == "fd")
            rec.fds[std::stoi(value)] = value.substr(value.find(' ') + 1);
        else if (key == "limit")
            rec.limits[std::stoi(value)] = limit_of(value.substr(value.find(' ') + 1));
    }
    // Tests compare with sorted lists; args keep their order, which is part of what is tested.
    std::sort(rec.env.begin(), rec.env.end());
    return rec;
}

} // namespace

std::optional<record> windows_record()
{
    return read_record("run");
}

std::optional<record> helper_record()
{
    return read_record("helper");
}

// Needed when the caller closed descriptors 1 and 2: the pipes then end at once and start() can
// return before the record is written.
std::optional<record> await_windows_record()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!file_exists(record_dir + "/run") && std::chrono::steady_clock::now() < deadline)
        usleep(10000);
    if (!file_exists(record_dir + "/run"))
        ADD_FAILURE() << "the windows wrote no record within 30 s";
    return windows_record();
}

// The order here carries no meaning, since the tests add the locale variables and sort before
// comparing.
std::vector<std::string> helper_fixed_env()
{
    return {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root"};
}

} // namespace launch
