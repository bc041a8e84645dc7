// SPDX-License-Identifier: GPL-2.0-or-later
// The helper's children: every program it runs is forked and executed here,
// and each child stays in a record until the helper has reaped it. A pid in
// the record cannot have been handed to another process (the kernel keeps
// an unreaped child's id), so a signal sent to one reaches our own child
// and nothing else.
#include "helper/helper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

std::map<pid_t, child_role> children;

// Runs in the forked child only: reports the failed exec without touching
// stdio (its locks may be held by a thread that did not survive the fork),
// and hands the error number to the parent on its close-on-exec pipe.
[[noreturn]] void report_exec_failure(const char *path, int error, int status_pipe)
{
    ssize_t told = write(status_pipe, &error, sizeof error);
    (void)told;
    const char *text = strerror(error);
    iovec parts[] = {
        {const_cast<char *>("execv() "), 8},
        {const_cast<char *>(path), strlen(path)},
        {const_cast<char *>(":"), 1},
        {const_cast<char *>(text), strlen(text)},
        {const_cast<char *>(" .\n"), 3},
    };
    ssize_t ignored = writev(STDERR_FILENO, parts, 5);
    (void)ignored;
    _exit(error);
}

void close_pipe(int ends[2])
{
    for (int i = 0; i < 2; ++i)
        if (ends[i] >= 0)
            close(ends[i]);
}

// A waitpid that a signal caught meanwhile does not cut short.
pid_t wait_for(pid_t pid, int &status, int options)
{
    pid_t got;
    do {
        got = waitpid(pid, &status, options);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Waits at most ms for the child to end; true once it is reaped.
bool reaped_within(pid_t pid, int ms)
{
    int status = 0;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        poll(&ended, 1, ms);
        close(pidfd);
    }
    if (wait_for(pid, status, WNOHANG) == pid) {
        children.erase(pid);
        return true;
    }
    return false;
}

// The parent's id and the name of a process, from /proc; false when it is
// gone.
bool parent_and_name(const char *id, pid_t &parent, std::string &name)
{
    std::string path = std::string("/proc/") + id + "/stat";
    unique_file file = stream_of(open(path.c_str(), O_RDONLY | O_CLOEXEC), "r");
    if (!file)
        return false;
    char text[512];
    size_t got = fread(text, 1, sizeof text - 1, file.get());
    text[got] = '\0';
    // "PID (NAME) STATE PPID ...": the name may hold anything, even ") ".
    const char *open_paren = strchr(text, '(');
    const char *close_paren = strrchr(text, ')');
    if (open_paren == nullptr || close_paren == nullptr || close_paren < open_paren)
        return false;
    int ppid = 0;
    if (sscanf(close_paren + 1, " %*c %d", &ppid) != 1)
        return false;
    parent = ppid;
    name.assign(open_paren + 1, close_paren);
    return true;
}

// The processes the kernel has made the helper's children: a pppd that
// detached (its first process ends and leaves the daemon to the helper,
// which is their reaper), or what a script left running. The daemon is the
// session's pppd; the rest is only reaped.
void adopt_orphans()
{
    static const pid_t self = getpid();
    unique_dir proc(opendir("/proc"));
    while (proc) {
        struct dirent *entry = readdir(proc.get());
        if (entry == nullptr)
            break;
        char *end = nullptr;
        long id = strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end != '\0' || children.count(pid_t(id)) != 0)
            continue;
        pid_t parent = 0;
        std::string name;
        if (parent_and_name(entry->d_name, parent, name) && parent == self)
            children[pid_t(id)] = name == "pppd" ? child_role::pppd : child_role::adopted;
    }
}

} // namespace

void reap_orphans()
{
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fprintf(stderr, "prctl(PR_SET_CHILD_SUBREAPER):%s .\n", strerror(errno));
}

pid_t start_child(std::vector<std::string> args, char *const envp[], child_role role,
                  std::vector<int> *output, std::string &error)
{
    // Both pipes are made before the fork; the child keeps only its write
    // ends, as its standard output and error.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (output != nullptr && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) {
        error = strerror(errno);
        close_pipe(out);
        close_pipe(err);
        return -1;
    }
    // Closed by a successful exec: an error number read from it means the
    // program never ran.
    int status_pipe[2] = {-1, -1};
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        error = strerror(errno);
        close_pipe(out);
        close_pipe(err);
        return -1;
    }
    std::vector<char *> argv = c_pointers(args);
    pid_t pid = fork();
    if (pid == 0) {
        if (output != nullptr && (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0))
            _exit(127);
        if (envp != nullptr)
            execve(argv[0], argv.data(), envp);
        else
            execv(argv[0], argv.data());
        report_exec_failure(argv[0], errno, status_pipe[1]);
    }
    int fork_error = errno;
    close(status_pipe[1]);
    if (output != nullptr) {
        close(out[1]);
        close(err[1]);
    }
    if (pid < 0) {
        close(status_pipe[0]);
        error = strerror(fork_error);
        if (output != nullptr) {
            close(out[0]);
            close(err[0]);
        }
        return -1;
    }
    children[pid] = role;
    int exec_error = 0;
    ssize_t told;
    do {
        told = read(status_pipe[0], &exec_error, sizeof exec_error);
    } while (told < 0 && errno == EINTR);
    close(status_pipe[0]);
    // A program run with pipes that could not be executed did not start (as
    // GLib's spawn says it); a waited run reports its exec failure itself.
    if (output != nullptr && told == sizeof exec_error) {
        wait_child(pid);
        close(out[0]);
        close(err[0]);
        error = std::string("Failed to execute child process \u201c") + args[0] + "\u201d (" +
                strerror(exec_error) + ")";
        return -1;
    }
    if (output != nullptr)
        *output = {out[0], err[0]};
    return pid;
}

pid_t fork_child(child_role role)
{
    pid_t pid = fork();
    if (pid > 0)
        children[pid] = role;
    return pid;
}

int wait_child(pid_t pid)
{
    int status = 0;
    if (children.count(pid) == 0 || wait_for(pid, status, 0) != pid)
        return -1;
    children.erase(pid);
    if (WIFSIGNALED(status))
        return -2;
    return WEXITSTATUS(status);
}

void reap_children()
{
    adopt_orphans();
    for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        if (wait_for(it->first, status, WNOHANG) == it->first)
            it = children.erase(it);
        else
            ++it;
    }
}

bool is_live_child(pid_t pid)
{
    reap_children();
    return pid > 0 && children.count(pid) != 0;
}

std::vector<pid_t> live_children(child_role role)
{
    reap_children();
    std::vector<pid_t> found;
    for (const auto &[pid, r] : children)
        if (r == role)
            found.push_back(pid);
    return found;
}

bool signal_child(pid_t pid, int sig)
{
    if (!is_live_child(pid)) {
        errno = ESRCH;
        return false;
    }
    return kill(pid, sig) == 0;
}

void end_child(pid_t pid, int ms)
{
    if (!signal_child(pid, SIGTERM))
        return;
    if (reaped_within(pid, ms))
        return;
    kill(pid, SIGKILL);
    reaped_within(pid, -1);
}

void end_children(child_role role, int ms)
{
    std::vector<pid_t> ending = live_children(role);
    for (pid_t pid : ending)
        signal_child(pid, SIGTERM);
    // One deadline for all of them: they end their links side by side.
    gint64 deadline = g_get_monotonic_time() + gint64(ms) * 1000;
    for (pid_t pid : ending) {
        int left = int(std::max<gint64>(0, (deadline - g_get_monotonic_time()) / 1000));
        if (!reaped_within(pid, left) && is_live_child(pid)) {
            kill(pid, SIGKILL);
            reaped_within(pid, -1);
        }
    }
}

void wait_children(child_role role)
{
    for (pid_t pid : live_children(role))
        wait_child(pid);
}
