// pppd's log and the follower that reads it: where a profile's pppd can be
// heard, the log file made one that only root writes before pppd appends to
// it, the point in the log from which a connect's lines are read, and tail
// (or journalctl) started there for the windows.
#include "helper/helper.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "wire/resources.h"

namespace {

// tail and the line filter end at once on SIGTERM; one that does not is
// killed after this long.
constexpr int FOLLOWER_END_MS = 2000;

// The system log holds every program's lines: tail's output goes through
// the filter, and the windows get the filter's output in its place.
bool filter_shared_log(std::vector<int> &fds, std::string &error)
{
    int filtered = -1;
    pid_t filter = start_pppd_line_filter(fds[0], filtered, error);
    close(fds[0]);
    if (filter <= 0) {
        close(fds[1]);
        fds.clear();
        return false;
    }
    fds[0] = filtered;
    return true;
}

// The log file pppd appends to and tail follows is a regular file of our own
// (root's) with no other name, written by no one else: /tmp is open to every
// user, and anyone else's file there could feed tail false lines, take in
// root's lines, or, as a link, have another file's text shown.
bool is_own_log_file(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// tail opens the log again by name whenever the name changes hands, so no
// one else may remove or rename it: the directory is root's and either no
// one else may write in it or it is sticky (only an entry's owner may remove
// or rename it there, as in /tmp).
bool is_safe_log_dir(const std::string &path)
{
    unique_gchar dir(g_path_get_dirname(path.c_str()));
    struct stat st;
    if (stat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool create_log_file(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        g_printerr("prepare_log_file(): can't create %s: %s, pppd is not started .\n", path.c_str(),
                   g_strerror(errno));
        return false;
    }
    close(fd);
    return true;
}

} // namespace

bool prepare_log_file(const std::string &path)
{
    if (!is_safe_log_dir(path)) {
        g_printerr("prepare_log_file(): others may replace %s in its directory, pppd is not "
                   "started .\n", path.c_str());
        return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (is_own_log_file(st))
            return true;
        if (S_ISDIR(st.st_mode)) {
            g_printerr("prepare_log_file(): %s is a directory, pppd is not started .\n",
                       path.c_str());
            return false;
        }
        g_printerr("prepare_log_file(): %s is not our own log file, it is replaced .\n",
                   path.c_str());
        if (unlink(path.c_str()) != 0) {
            g_printerr("prepare_log_file(): can't remove %s: %s, pppd is not started .\n",
                       path.c_str(), g_strerror(errno));
            return false;
        }
    } else if (errno != ENOENT) {
        g_printerr("prepare_log_file(): %s: %s, pppd is not started .\n", path.c_str(),
                   g_strerror(errno));
        return false;
    }
    return create_log_file(path);
}

log_source pppd_log_source(const std::string &profile)
{
    // pppd sends every message to the system logger; a logfile option only
    // adds a copy. So the system log, where it is kept in a file, has them
    // for every peer; without one (a journal-only system) a peer file's own
    // logfile has them, and for a peer that names none only the journal.
    if (access(SYSTEM_LOG, F_OK) == 0)
        return {log_kind::shared_file, SYSTEM_LOG};
    if (auto own = peer_logfile(profile))
        return {log_kind::pppd_file, *own};
    if (access(JOURNALCTL_PROGRAM, X_OK) == 0)
        return {log_kind::journal, JOURNALCTL_PROGRAM};
    return {log_kind::pppd_file, PPPD_LOG_FILE};
}

log_mark mark_log_end(const log_source &source)
{
    log_mark mark{source, 0, {}};
    if (source.kind == log_kind::journal) {
        // The journal stamps each entry as it arrives, to the microsecond.
        gint64 now = g_get_real_time();
        std::string micro = std::to_string(now % G_USEC_PER_SEC);
        mark.since = "@" + std::to_string(now / G_USEC_PER_SEC) + "." +
                     std::string(6 - micro.size(), '0') + micro;
        return mark;
    }
    struct stat st;
    if (stat(source.path.c_str(), &st) == 0)
        mark.offset = st.st_size;
    return mark;
}

// Each connect follows its own pppd's log from the point taken before pppd
// was spawned: whatever an earlier pppd (the one just hung up) wrote lies
// before it, and nothing of this pppd can be missed, however fast it
// writes. So the follower is started anew at every connect, also for a
// profile whose log is another than the last one's.
int start_follower(const log_mark &mark, std::string &followed, std::vector<int> &fds)
{
    stop_tail();
    const log_source &source = mark.source;
    bool journal = source.kind == log_kind::journal;
    followed = journal ? "the journal" : source.path;
    g_print("my_io_watch():I try to watch %s.\n", followed.c_str());
    // journalctl's lines are the bare messages of the entries pppd logged.
    std::vector<std::string> argv =
        journal ? std::vector<std::string>{JOURNALCTL_PROGRAM, "-f", "-q", "-n", "all", "-o", "cat",
                                           "-t", "pppd", "--since", mark.since}
                : std::vector<std::string>{TAIL_PROGRAM, "-s1", "-c",
                                           "+" + std::to_string(mark.offset + 1), "-F", source.path};
    std::string error;
    int pid = start_child(std::move(argv), nullptr, child_role::follower, &fds, error);
    if (pid > 0 && source.kind == log_kind::shared_file && !filter_shared_log(fds, error)) {
        stop_tail();
        pid = -1;
    }
    if (pid <= 0) {
        g_print("my_io_watch():Failed to %s .\n", followed.c_str());
        return -1;
    }
    return pid;
}

void stop_tail()
{
    for (pid_t pid : live_children(child_role::follower))
        end_child(pid, FOLLOWER_END_MS);
}
