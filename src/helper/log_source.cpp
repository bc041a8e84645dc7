// SPDX-License-Identifier: GPL-2.0-or-later
// pppd's log and the follower that reads it: where a profile's pppd can be
// heard, the dialer's own log file made one that only root writes before
// pppd appends to it, the point in the log from which a connect's lines are
// read, and tail (or journalctl) started there for the windows.
#include "helper/helper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

// tail and the line filter end at once on SIGTERM; one that does not is
// killed after this long.
constexpr int FOLLOWER_END_MS = 2000;

// tail opens the log again by name whenever the name changes hands, so no
// one else may remove or rename it: the directory is root's and either no
// one else may write in it or it is sticky (only an entry's owner may remove
// or rename it there, as in /tmp). foreign_write: the write bits that count
// as someone else's.
bool is_fixed_dir_entry(const struct stat &st, mode_t foreign_write = S_IWGRP | S_IWOTH)
{
    if (!S_ISDIR(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid()))
        return false;
    return (st.st_mode & foreign_write) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool is_safe_log_dir(const std::string &path)
{
    unique_gchar dir(g_path_get_dirname(path.c_str()));
    struct stat st;
    return stat(dir.get(), &st) == 0 && is_fixed_dir_entry(st);
}

// The same for every directory on the way from / to the file, each taken as
// it is, never through a link: whoever owns a link on the way could point
// the name elsewhere at any time.
bool is_fixed_path(const std::string &path, mode_t foreign_write = S_IWGRP | S_IWOTH)
{
    if (!path.starts_with('/'))
        return false;
    struct stat st;
    if (lstat("/", &st) != 0 || !is_fixed_dir_entry(st, foreign_write))
        return false;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        // "a//b" names "a" twice; "a/" would follow a link at "a".
        if (path[slash - 1] == '/')
            continue;
        if (lstat(path.substr(0, slash).c_str(), &st) != 0 ||
            !is_fixed_dir_entry(st, foreign_write))
            return false;
    }
    return true;
}

// A log a peer file names is followed only while it is root's alone, as it
// stands: the helper changes nothing there, so a file that is anything else
// (a device, a FIFO, a link, a file others write or another name of) is not
// followed. The file is looked at by name and then opened without following
// a link, and both must be the same file; no one else can change either
// answer afterwards, since every directory on the way is fixed.
bool is_followable_log(const std::string &path)
{
    struct stat named;
    if (!is_fixed_path(path) || lstat(path.c_str(), &named) != 0 || !is_own_file(named))
        return false;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    bool same = fstat(fd, &opened) == 0 && is_own_file(opened) &&
                opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    close(fd);
    return same;
}

// The dialer's own log lives in a directory only root may use: made 0700 at
// first use, and, when it stands already, used only while it is root's and
// no one else may enter it.
bool prepare_own_log_dir()
{
    // /var/log may be shared with the system logger's group (root:syslog
    // 0775 on some systems): only a directory anyone may write in counts.
    if (!is_fixed_path(PPPD_LOG_DIR, S_IWOTH)) {
        g_printerr("prepare_log_file(): others may replace %s in its directory, pppd is not "
                   "started .\n", PPPD_LOG_DIR);
        return false;
    }
    if (mkdir(PPPD_LOG_DIR, 0700) != 0 && errno != EEXIST) {
        g_printerr("prepare_log_file(): can't create %s: %s, pppd is not started .\n",
                   PPPD_LOG_DIR, g_strerror(errno));
        return false;
    }
    struct stat st;
    if (lstat(PPPD_LOG_DIR, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        g_printerr("prepare_log_file(): %s is not a directory only root may use, pppd is not "
                   "started .\n", PPPD_LOG_DIR);
        return false;
    }
    return true;
}

// What stood at the path, now under the name from, goes into the fresh
// directory kept in aside, made at the first need.
void log_entry_aside(const std::string &path, const std::string &from, std::string &aside, int count)
{
    std::string to = move_to_stale_dir(path, from, aside, "entry." + std::to_string(count));
    if (!to.empty())
        g_printerr("prepare_log_file(): %s is not our own log file, it is moved to %s .\n",
                   path.c_str(), to.c_str());
    else if (aside.empty())
        g_printerr("prepare_log_file(): can't make a place for %s: %s .\n", path.c_str(),
                   g_strerror(errno));
}

// journald takes the system logger's messages on this socket; without it
// (a system with a syslog daemon alone, a container) the journal gets
// nothing of pppd's.
bool journal_runs()
{
    struct stat st;
    return access(JOURNALCTL_PROGRAM, X_OK) == 0 && stat(JOURNAL_SOCKET, &st) == 0 &&
           S_ISSOCK(st.st_mode);
}

} // namespace

bool prepare_log_file()
{
    if (!prepare_own_log_dir())
        return false;
    // Only root can have put anything in the directory: what stands there is
    // used as it is, or, when it is not a log of our own, nothing starts.
    int fd = open(PPPD_LOG_FILE,
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
    if (fd < 0) {
        g_printerr("prepare_log_file(): can't create %s: %s, pppd is not started .\n",
                   PPPD_LOG_FILE, g_strerror(errno));
        return false;
    }
    struct stat st;
    bool own = fstat(fd, &st) == 0 && is_own_file(st);
    close(fd);
    if (!own)
        g_printerr("prepare_log_file(): %s is not our own log file, pppd is not started .\n",
                   PPPD_LOG_FILE);
    return own;
}

// pppd opens the old path itself, as root, following a link; sticky /tmp
// keeps root's own file there from being replaced by anyone else, so that
// file is put in place before pppd starts. It is made exclusively under a
// fresh name and put at the path in one step: exchanged with whatever stands
// there (a directory, a link, someone else's file), which is then moved
// aside, or renamed onto the free path without replacing anything planted
// meanwhile. A planter re-creating his entry in a loop cannot get between.
bool prepare_legacy_log_file()
{
    const std::string path = LEGACY_PPPD_LOG_FILE;
    if (!is_safe_log_dir(path)) {
        g_printerr("prepare_log_file(): others may replace %s in its directory, pppd is not "
                   "started .\n", path.c_str());
        return false;
    }
    std::string aside;
    fixed_file_rules rules{
        .keeps = [](const struct stat &st) { return is_own_file(st); },
        .make = [&path] { return fresh_file_beside(path); },
        .move_aside = [&](const std::string &from, int round) { log_entry_aside(path, from, aside, round); },
    };
    fixed_put put = put_fixed_file(path, rules);
    if (put.how == fixed_put::end::not_made || (put.how == fixed_put::end::failed && put.error != ENOENT &&
                                                put.error != EEXIST))
        g_printerr("prepare_log_file(): can't create %s: %s, pppd is not started .\n",
                   path.c_str(), g_strerror(put.error));
    if (put.how == fixed_put::end::not_made)
        return false;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && is_own_file(st))
        return true;
    g_printerr("prepare_log_file(): %s cannot be made our own log file, pppd is not started .\n",
               path.c_str());
    return false;
}

log_source pppd_log_source(const std::string &profile)
{
    // pppd sends every message to the system logger, whose lines (in
    // /var/log/syslog or in the journal under a tag) any local user can
    // imitate with logger; only what pppd itself writes, as root, is read.
    // A peer file's own logfile has pppd's messages while it is root's
    // alone; else the journal's entries that root sent under pppd's name
    // (the kernel tells journald the sender's user; its process name is
    // read later, and is lost for a sender that has ended); else pppd is
    // told on its command line to write the dialer's own log, which only
    // root may write.
    std::vector<std::string> logfiles = peer_logfiles(profile);
    // pppd takes each logfile option in turn: the last one is where it writes.
    if (!logfiles.empty() && is_followable_log(logfiles.back()))
        return {log_kind::pppd_file, logfiles.back(), {}};
    if (journal_runs())
        return {log_kind::journal, JOURNALCTL_PROGRAM, {}};
    return {log_kind::pppd_file, PPPD_LOG_FILE, {"logfile", PPPD_LOG_FILE}};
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
                                           "_UID=0", "SYSLOG_IDENTIFIER=pppd", "--since", mark.since}
                : std::vector<std::string>{TAIL_PROGRAM, "-s1", "-c",
                                           "+" + std::to_string(mark.offset + 1), "-F", source.path};
    run_result run = run_program({.args = std::move(argv), .mode = run_mode::start,
                                  .role = child_role::follower, .output = &fds,
                                  .trace = run_trace::quiet});
    if (run.how != run_result::state::started) {
        g_print("my_io_watch():Failed to %s .\n", followed.c_str());
        return -1;
    }
    return run.pid;
}

void stop_tail()
{
    for (pid_t pid : live_children(child_role::follower))
        end_child(pid, FOLLOWER_END_MS);
}
