// SPDX-License-Identifier: GPL-2.0-or-later
// The helper's children: every program the runner starts, and each process
// the helper adopts, stays in a record until the helper has reaped it. A pid in
// the record cannot have been handed to another process (the kernel keeps
// an unreaped child's id), so a signal sent to one reaches our own child
// and nothing else.
#include "helper/helper.h"
#include "helper/session.h"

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
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

// The record of children, held in the session.
std::map<pid_t, child_role> &recorded()
{
    return this_session().children;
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
        recorded().erase(pid);
        return true;
    }
    return false;
}

// The parent's id and the name of a process, from /proc; false when it is
// gone.
bool parent_and_name(const char *id, pid_t &parent, std::string &name)
{
    std::string path = std::string(PROC_DIR) + "/" + id + "/stat";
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
    unique_dir proc(opendir(PROC_DIR));
    while (proc) {
        struct dirent *entry = readdir(proc.get());
        if (entry == nullptr)
            break;
        char *end = nullptr;
        long id = strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end != '\0' || recorded().count(pid_t(id)) != 0)
            continue;
        pid_t parent = 0;
        std::string name;
        if (parent_and_name(entry->d_name, parent, name) && parent == self)
            recorded()[pid_t(id)] = name == "pppd" ? child_role::pppd : child_role::adopted;
    }
}

} // namespace

void reap_orphans()
{
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        fprintf(stderr, "prctl(PR_SET_CHILD_SUBREAPER):%s .\n", strerror(errno));
}

void note_child(pid_t pid, child_role role)
{
    recorded()[pid] = role;
}

run_result wait_child(pid_t pid)
{
    int status = 0;
    if (recorded().count(pid) == 0 || wait_for(pid, status, 0) != pid)
        return {run_result::state::not_ours, 0, pid, {}};
    recorded().erase(pid);
    if (WIFSIGNALED(status))
        return {run_result::state::signalled, WTERMSIG(status), pid, {}};
    return {run_result::state::exited, WEXITSTATUS(status), pid, {}};
}

void reap_children()
{
    adopt_orphans();
    for (auto it = recorded().begin(); it != recorded().end();) {
        int status = 0;
        if (wait_for(it->first, status, WNOHANG) == it->first)
            it = recorded().erase(it);
        else
            ++it;
    }
}

bool is_live_child(pid_t pid)
{
    reap_children();
    return pid > 0 && recorded().count(pid) != 0;
}

std::vector<pid_t> live_children(child_role role)
{
    reap_children();
    std::vector<pid_t> found;
    for (const auto &[pid, r] : recorded())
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
