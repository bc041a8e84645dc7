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

// Anyone may create files in /tmp: a pid file that root did not write there
// (another owner's, a link, a fifo) is stale and never obeyed, or any user
// could lock every other out of the dialer.
bool is_own_pid_file(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// Creates the pid file fresh with the windows' id; answers the error number
// of what failed, 0 on success.
int write_pid_file(pid_t windows_pid)
{
    unique_file file = create_new_file(PID_FILE, 0666);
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

// A pid file that exists but cannot be read counts as a running instance,
// unless it vanished in between: refusing is safer than taking over the file
// of a dialer that may still be running.
int pid_alive()
{
    if (!entry_exists(PID_FILE))
        return 0;
    int fd = open(PID_FILE, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? 0 : 1;
    unique_file file = stream_of(fd, "r");
    if (!file)
        return 1;
    if (!is_own_pid_file(fd))
        return 0;
    char path[32] = "/proc/";
    // An empty file leaves "/proc/" itself, which exists: such a start is refused.
    if (fscanf(file.get(), "%25s", path + strlen("/proc/")) != 1)
        path[strlen("/proc/")] = '\0';
    static_assert(sizeof path >= sizeof "/proc/" + pid_word_max);
    file.reset();
    return entry_exists(path) ? 1 : 0;
}

int claim_pid_file(pid_t windows_pid)
{
    if (pid_alive() == 1)
        return -1;
    // Whatever stands at the path (a stale file, a link, anything planted
    // there) goes; the new file is created exclusively, never through a link.
    unlink(PID_FILE);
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
    if (pid_file_owned)
        unlink(PID_FILE);
    pid_file_owned = false;
}
