// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance claim: the pid file, written by the helper for the
// windows process it serves and held for as long as that process lives,
// and the helper's share of the end of a session.
#include "helper/helper.h"
#include "helper/session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/resources.h"

// Kernels from 6.5 hand out a pidfd of the process that made the socket
// pair; older headers lack its name.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace {

// The pid file holds one word; only this much of it names the /proc entry.
constexpr int pid_word_max = 25;

// How often the pid file is put in place while someone else changes what
// stands at its path between the look and the step: each time he must have
// been quicker.
constexpr int claim_rounds = 100;

// This session's claim, held in the session.
windows_claim &claim()
{
    return this_session().claim;
}

bool entry_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// What stood at the pid file's path, now under name, goes. A directory,
// which may hold entries of someone else's, is moved into a fresh directory
// of our own rather than walked and emptied.
void remove_planted(const std::string &name)
{
    if (unlink(name.c_str()) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    if (rmdir(name.c_str()) == 0)
        return;
    std::string aside;
    move_to_stale_dir(PID_FILE, name, aside, "entry");
}

// Puts the pid file made under the name fresh at its path in one step,
// whatever stands there and however often someone else changes that: the
// entry it takes the place of goes. 0, -1 when another dialer's pid file
// came first, or the error number (fresh is removed then).
int put_pid_file(const std::string &fresh)
{
    fixed_file_rules rules{
        // Only root can have put a file of its own there since the look
        // before the claim: another helper, for a dialer that runs.
        .keeps = [](const struct stat &st) { return is_own_file(st) && pid_alive() == 1; },
        .make = [&fresh] { return fresh; },
        .move_aside = [](const std::string &from, int) { remove_planted(from); },
        .rounds = claim_rounds,
    };
    fixed_put put = put_fixed_file(PID_FILE, rules);
    switch (put.how) {
    case fixed_put::end::put:
        return 0;
    case fixed_put::end::kept:
        return -1;
    case fixed_put::end::not_made:
    case fixed_put::end::failed:
        break;
    }
    return put.error;
}

// Makes the pid file with the windows' id, complete before it takes its
// name, and records which file it is; answers as put_pid_file.
int write_pid_file(pid_t windows_pid)
{
    // Written by no one else, whatever umask the helper was started with.
    std::string fresh = fresh_file_beside(PID_FILE, 0644, std::to_string(windows_pid));
    struct stat made;
    if (fresh.empty() || lstat(fresh.c_str(), &made) != 0)
        return errno;
    int result = put_pid_file(fresh);
    if (result != 0)
        return result;
    claim().dev = made.st_dev;
    claim().ino = made.st_ino;
    return 0;
}

// The windows process on the other end of the socket, as the kernel says.
pid_t windows_pid()
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(HELPER_SOCKET_FD, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return peer.pid;
}

// A pidfd of that process. The kernel's own, where it has one, is of the
// very process that made the socket pair even when its id has been taken
// again since; else it is opened by the id.
unique_fd windows_pidfd(pid_t pid)
{
    int fd = -1;
    socklen_t size = sizeof fd;
    if (getsockopt(HELPER_SOCKET_FD, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0)
        return unique_fd(fd);
    if (errno != ENOPROTOOPT)
        return unique_fd();
    return unique_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}

// Whether the process of the pidfd still runs.
bool runs(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    return pidfd >= 0 && poll(&ended, 1, 0) == 0;
}

// Whether the pid file at the path is still the one this session made, and
// names its windows: only then is it this session's to remove.
bool pid_file_is_ours()
{
    unique_fd fd(open(PID_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !is_own_file(st) || st.st_dev != claim().dev ||
        st.st_ino != claim().ino)
        return false;
    std::string id = std::to_string(claim().pid);
    std::string text(id.size() + 1, '\0');
    ssize_t n = read(fd.get(), text.data(), text.size());
    return n >= 0 && text.substr(0, size_t(n)) == id;
}

// The claim ends for good, for the reason given: the pid file goes while it
// is still this session's.
void release_claim(refusal why)
{
    if (claim().now == windows_claim::state::held && pid_file_is_ours())
        unlink(PID_FILE);
    claim().now = windows_claim::state::gone;
    claim().windows.reset();
    if (claim().gone_why == refusal::none)
        claim().gone_why = why;
}

// Whether the claim still holds: the windows process it was made for runs,
// it is the one on the socket (while it runs its id is no one else's), and
// the pid file is still the one this session made. One that no longer
// holds is released.
bool claim_holds()
{
    if (claim().now != windows_claim::state::held)
        return false;
    if (!runs(claim().windows.get()) || windows_pid() != claim().pid)
        release_claim(refusal::session_ended);
    else if (!pid_file_is_ours())
        release_claim(refusal::another_dialer);
    return claim().now == windows_claim::state::held;
}

// The claim made for the windows on the socket, tied to their pidfd.
refusal make_claim(int &error)
{
    pid_t windows = windows_pid();
    unique_fd pidfd = windows > 0 ? windows_pidfd(windows) : unique_fd();
    if (!runs(pidfd.get()))
        return refusal::windows_pid_unknown;
    if (pid_alive() == 1)
        return refusal::another_dialer;
    error = write_pid_file(windows);
    if (error < 0)
        return refusal::another_dialer;
    if (error > 0)
        return refusal::pid_file_unwritable;
    claim().now = windows_claim::state::held;
    claim().pid = windows;
    claim().windows = std::move(pidfd);
    return refusal::none;
}

} // namespace

// Only our own pid file can name a running dialer; a file of ours that
// cannot be read counts as one, unless it vanished in between: refusing is
// safer than taking over the file of a dialer that may still be running.
int pid_alive()
{
    struct stat st;
    if (lstat(PID_FILE, &st) != 0)
        return 0;
    if (!is_own_file(st)) {
        fprintf(stderr, "pid_alive(): %s is not our own pid file, it is stale .\n", PID_FILE);
        return 0;
    }
    // The pid file itself, never a link's target, without hanging on a fifo.
    unique_file file = stream_of(open(PID_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), "r");
    if (!file)
        return errno == ENOENT || errno == ELOOP ? 0 : 1;
    // Only root could have put something else there in between.
    if (fstat(fileno(file.get()), &st) != 0 || !is_own_file(st))
        return 0;
    char path[32] = "/proc/";
    // An empty file leaves "/proc/" itself, which exists: such a start is refused.
    if (fscanf(file.get(), "%25s", path + strlen("/proc/")) != 1)
        path[strlen("/proc/")] = '\0';
    static_assert(sizeof path >= sizeof "/proc/" + pid_word_max);
    file.reset();
    return entry_exists(path) ? 1 : 0;
}

refusal claim_pid_file(int &error)
{
    error = 0;
    switch (claim().now) {
    case windows_claim::state::none:
        return make_claim(error);
    case windows_claim::state::held:
        if (claim_holds())
            return refusal::none;
        break;
    case windows_claim::state::gone:
        break;
    }
    return claim().gone_why;
}

int claim_pidfd()
{
    return claim().now == windows_claim::state::held ? claim().windows.get() : -1;
}

void claiming_windows_ended()
{
    release_claim(refusal::session_ended);
}

void exit_clean_up(const std::string &profile)
{
    // Only a claim that still holds hangs up: a session whose windows have
    // ended, or whose pid file another dialer has now, ends no one's link.
    bool holding = claim_holds();
    release_claim(refusal::session_ended);
    stop_tail();
    if (holding && !profile.empty())
        run_poff(profile);
}

void windows_gone()
{
    stop_tail();
    // A script the session started runs to its end (a count half written
    // would be lost); then nothing of the session is left but its pppd.
    wait_children(child_role::other);
    release_claim(refusal::session_ended);
}
