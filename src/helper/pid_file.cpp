// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance pid file, written by the helper for the windows it
// serves, and the helper's share of the end of a session.
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wire/resources.h"

namespace {

// The pid file holds one word; only this much of it names the /proc entry.
constexpr int pid_word_max = 25;

bool pid_file_owned = false;

bool entry_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// A running dialer's pid file is a regular file of our own (root's) with no
// other name, that no one else may write. /tmp is open to every user:
// anything else standing there, a link included, was put there by someone
// else and is stale, never obeyed, or any user could lock every other out.
bool is_own_pid_file(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whatever stands at the pid file's path goes. A directory, which may hold
// entries of someone else's, is moved into a fresh directory of our own
// rather than walked and emptied.
void clear_pid_path()
{
    if (unlink(PID_FILE) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    if (rmdir(PID_FILE) == 0)
        return;
    std::string aside = std::string(PID_FILE) + ".stale.XXXXXX";
    if (mkdtemp(aside.data()) != nullptr)
        rename(PID_FILE, (aside + "/entry").c_str());
}

// Creates the pid file fresh with the windows' id; answers the error number
// of what failed, 0 on success.
int write_pid_file(pid_t windows_pid)
{
    // Written by no one else, whatever umask the helper was started with.
    unique_file file = create_new_file(PID_FILE, 0644);
    if (!file)
        return errno;
    std::string id = std::to_string(windows_pid);
    errno = 0;
    bool written = std::fputs(id.c_str(), file.get()) >= 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file.release()) != 0 && error == 0)
        error = errno;
    // A truncated pid file would lock every later start out: leave none.
    if (error != 0)
        unlink(PID_FILE);
    return error;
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
    if (!is_own_pid_file(st)) {
        fprintf(stderr, "pid_alive(): %s is not our own pid file, it is stale .\n", PID_FILE);
        return 0;
    }
    // The pid file itself, never a link's target, without hanging on a fifo.
    unique_file file = stream_of(open(PID_FILE, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), "r");
    if (!file)
        return errno == ENOENT || errno == ELOOP ? 0 : 1;
    // Only root could have put something else there in between.
    if (fstat(fileno(file.get()), &st) != 0 || !is_own_pid_file(st))
        return 0;
    char path[32] = "/proc/";
    // An empty file leaves "/proc/" itself, which exists: such a start is refused.
    if (fscanf(file.get(), "%25s", path + strlen("/proc/")) != 1)
        path[strlen("/proc/")] = '\0';
    static_assert(sizeof path >= sizeof "/proc/" + pid_word_max);
    file.reset();
    return entry_exists(path) ? 1 : 0;
}

bool holds_pid_file()
{
    return pid_file_owned;
}

int claim_pid_file(pid_t windows_pid)
{
    // A session that changed something has claimed the file already.
    if (pid_file_owned)
        return 0;
    if (pid_alive() == 1)
        return -1;
    // Whatever stands at the path (a stale file, a link, anything planted
    // there) goes; the new file is created exclusively, never through a link.
    clear_pid_path();
    int error = write_pid_file(windows_pid);
    if (error == 0)
        pid_file_owned = true;
    return error;
}

void exit_clean_up(const std::string &profile)
{
    if (pid_file_owned)
        unlink(PID_FILE);
    stop_tail();
    if (pid_file_owned && !profile.empty())
        run_poff(profile);
    pid_file_owned = false;
}

void windows_gone()
{
    stop_tail();
    // A script the session started runs to its end (a count half written
    // would be lost); then nothing of the session is left but its pppd.
    wait_children(child_role::other);
    if (pid_file_owned)
        unlink(PID_FILE);
    pid_file_owned = false;
}
