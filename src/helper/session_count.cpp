// SPDX-License-Identifier: GPL-2.0-or-later
// The seconds of the PPP sessions the count log is given. The windows count
// a session's ticks and tell the helper its length; root writes it into the
// count log only as far as what root itself can check allows: no more, all
// sessions together, than the time since this helper first started pppd,
// or since the earliest link it has seen root's pppd bring up, whichever
// came first. A link the dialer did not dial (brought up at boot, or by
// pon) is seen by pppd's own pid file for its interface, which pppd writes
// in /run when the link comes up. The windows may have counted longer: a
// link that was up before the dialer replaced it was counted from the
// first tick that saw it.
#include "helper/helper.h"
#include "helper/session.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

namespace {

// Milliseconds of the boot clock, which goes on through a suspend as a
// session's ticks may.
std::int64_t boot_clock_ms()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whole seconds since the first pppd, a second begun counting whole: the
// windows count a tick's two seconds from the tick that first sees the link.
std::uint64_t seconds_since_first_pppd()
{
    const std::optional<std::int64_t> &first = this_session().first_pppd_ms;
    if (!first)
        return 0;
    return std::uint64_t(boot_clock_ms() - *first + 999) / 1000;
}

void note_start(std::int64_t ms)
{
    std::optional<std::int64_t> &first = this_session().first_pppd_ms;
    if (!first || ms < *first)
        first = ms;
}

// ---- links root's pppd brought up ----

// In PPPD_PID_DIR pppd writes the pid file of a link's interface (ppp0.pid)
// and of its link name (ppp-NAME.pid), pppd 2.4.9 and 2.5 alike.

bool names_pppd_pid_file(std::string_view name)
{
    return name.starts_with("ppp") && name.ends_with(".pid") && name.size() > 7 &&
           name.find('/') == std::string_view::npos;
}

// Only root writes there: a file of root's alone, not written by anyone
// else, and one name of one file (a hard link would lend another root file's
// time).
bool is_roots_own_file(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           st.st_nlink == 1;
}

std::string text_of(const std::string &path, size_t most)
{
    unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return "";
    std::string text(most, '\0');
    ssize_t got = read(fd.get(), text.data(), most);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
}

// The process is root's pppd: its real user is root (a user who runs the
// setuid pppd keeps his own), and it runs the installed pppd (which a
// package upgrade may have replaced meanwhile).
bool is_roots_pppd(pid_t pid)
{
    std::string dir = std::string(PROC_DIR) + "/" + std::to_string(pid);
    unique_gchar exe(g_file_read_link((dir + "/exe").c_str(), nullptr));
    std::string program = exe ? exe.get() : "";
    if (program != PPPD_PROGRAM && program != std::string(PPPD_PROGRAM) + " (deleted)")
        return false;
    return real_user_is_root(text_of(dir + "/status", 4096));
}

// The boot clock's time at which the process started, from its stat line.
std::optional<std::int64_t> start_ms(pid_t pid)
{
    std::string stat = text_of(std::string(PROC_DIR) + "/" + std::to_string(pid) + "/stat", 1024);
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // After the name: the state is the third field, the start time the
    // twenty-second.
    const char *p = stat.c_str() + close + 1;
    for (int field = 3; field < 22 && *p != '\0'; ++field) {
        p += strspn(p, " ");
        p += strcspn(p, " ");
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long ticks = strtoull(p, &end, 10);
    long per_second = sysconf(_SC_CLK_TCK);
    if (end == p || errno != 0 || per_second <= 0)
        return std::nullopt;
    return std::int64_t(ticks * 1000 / static_cast<unsigned long long>(per_second));
}

// The boot clock's time at which the pid file's link came up: when pppd
// wrote the file, as its time says, and never before that pppd started
// (the wall clock may have been set since). None unless the file is
// root's own and names a live pppd of root's.
std::optional<std::int64_t> link_up_ms(const std::string &name)
{
    std::string path = std::string(PPPD_PID_DIR) + "/" + name;
    unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0 || !is_roots_own_file(st))
        return std::nullopt;
    char text[32] = {};
    ssize_t got = read(fd.get(), text, sizeof text - 1);
    if (got <= 0)
        return std::nullopt;
    text[got] = '\0';
    char *end = nullptr;
    long pid = strtol(text, &end, 10);
    if (end == text || (*end != '\n' && *end != '\0') || pid <= 0 || !is_roots_pppd(pid_t(pid)))
        return std::nullopt;
    std::optional<std::int64_t> started = start_ms(pid_t(pid));
    if (!started)
        return std::nullopt;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    std::int64_t age_ms = (std::int64_t(wall.tv_sec) - st.st_mtim.tv_sec) * 1000 +
                          (wall.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    std::int64_t now = boot_clock_ms();
    std::int64_t written = now - std::max<std::int64_t>(age_ms, 0);
    // The pid file is read again once the process is known: the same file
    // still names the same pppd, which cannot be older than itself.
    if (!is_roots_pppd(pid_t(pid)))
        return std::nullopt;
    return std::min(now, std::max(written, *started));
}

} // namespace

void note_pppd_started()
{
    note_start(boot_clock_ms());
}

void note_root_links()
{
    unique_dir dir(opendir(PPPD_PID_DIR));
    while (dir) {
        struct dirent *entry = readdir(dir.get());
        if (entry == nullptr)
            break;
        if (!names_pppd_pid_file(entry->d_name))
            continue;
        if (std::optional<std::int64_t> up = link_up_ms(entry->d_name))
            note_start(*up);
    }
}

int root_links_watch()
{
    int &links_watch = this_session().links_watch;
    if (links_watch >= 0)
        return links_watch;
    links_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (links_watch < 0)
        return -1;
    if (inotify_add_watch(links_watch, PPPD_PID_DIR, IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        close(links_watch);
        links_watch = -1;
        return -1;
    }
    note_root_links();
    return links_watch;
}

void root_links_changed()
{
    alignas(inotify_event) char events[4096];
    bool pid_file = false;
    for (;;) {
        ssize_t got = read(this_session().links_watch, events, sizeof events);
        if (got <= 0)
            break;
        for (char *p = events; p < events + got;) {
            auto *event = reinterpret_cast<inotify_event *>(p);
            if (event->len > 0 && names_pppd_pid_file(event->name))
                pid_file = true;
            if ((event->mask & IN_Q_OVERFLOW) != 0)
                pid_file = true;
            p += sizeof(inotify_event) + event->len;
        }
    }
    if (pid_file)
        note_root_links();
}

std::optional<std::uint64_t> count_session(std::uint64_t seconds)
{
    // A link still up is seen now, should its file have come unseen.
    note_root_links();
    std::uint64_t ran = seconds_since_first_pppd();
    std::uint64_t &counted_seconds = this_session().counted_seconds;
    std::uint64_t left = ran > counted_seconds ? ran - counted_seconds : 0;
    if (seconds > left && left == 0) {
        g_printerr("count_session(): %s seconds are more than this session's pppd has run (%s), "
                   "nothing is counted .\n",
                   std::to_string(seconds).c_str(), std::to_string(left).c_str());
        return std::nullopt;
    }
    if (seconds > left) {
        g_printerr("count_session(): %s seconds are more than this session's pppd has run, "
                   "%s are counted .\n",
                   std::to_string(seconds).c_str(), std::to_string(left).c_str());
        seconds = left;
    }
    counted_seconds += seconds;
    return seconds;
}
