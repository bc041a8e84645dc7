// SPDX-License-Identifier: GPL-2.0-or-later
// The pppd the helper starts for the dialer: its two output pipes are read (pppd writes
// its messages there until it detaches, and its errors), and from their end
// on the profile's pppd processes are watched until none is left.
#include "connection/connection.h"
#include "connection/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>
#include <glib-unix.h>

#include "common/common.h"

namespace {

// One output pipe of one attempt's pppd; the line not yet ended is kept.
struct pppd_output {
    unsigned attempt_number;
    bool is_stderr;
    std::string partial;
};

// The end of one process of an attempt's pppd, told by its pidfd (which
// this owns).
struct pppd_process {
    unsigned attempt_number;
    int pidfd;
};

// pppd writes its last lines before it ends, but they reach the dialer
// through the log's follower (tail, the system logger, the journal) a
// moment later; the cause they name belongs to the end they tell of.
constexpr guint LAST_LINES_MS = 1000;

bool still_dialling(unsigned number)
{
    return number == attempt.number &&
           (attempt.phase == attempt_phase::dialling || attempt.phase == attempt_phase::redialling);
}

gboolean report_after_last_lines(gpointer number)
{
    if (still_dialling(GPOINTER_TO_UINT(number)))
        report_link_end();
    return G_SOURCE_REMOVE;
}

// No pppd of the attempt is left. While it dials, first or again, that is
// the end of the link; online, pppd's own lines tell of the end, with its
// cause, and are waited for.
void pppd_left()
{
    g_print("pppd call %s has ended .\n", attempt.profile.c_str());
    attempt.pppd_gone = true;
    unsigned number = attempt.number;
    if (!still_dialling(number))
        return;
    if (log_channel != nullptr)
        on_log_line(log_channel, G_IO_IN, nullptr);
    // A termination line read meanwhile has told of the end already.
    if (still_dialling(number))
        g_timeout_add(LAST_LINES_MS, report_after_last_lines, GUINT_TO_POINTER(number));
}

gboolean on_pppd_exit(gint, GIOCondition, gpointer data)
{
    auto &process = *static_cast<pppd_process *>(data);
    // A pppd can fork on (a detach); the profile's processes are looked for
    // again once the last one watched is gone.
    if (process.attempt_number == attempt.number && --attempt.pppds_watched == 0)
        watch_pppd_end();
    return G_SOURCE_REMOVE;
}

// Watches one process; false when it is gone already or cannot be watched.
bool watch_process(int pid)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        if (errno != ESRCH)
            fprintf(stderr, "pppd %d: pidfd_open():%s .\n", pid, g_strerror(errno));
        return false;
    }
    // The id may have been taken by another process between the look in
    // /proc and the open: the pidfd names a pppd of the profile only when
    // that pppd is still listed now.
    std::vector<int> now = pppd_call_pids(attempt.profile);
    if (std::find(now.begin(), now.end(), pid) == now.end()) {
        close(pidfd);
        return false;
    }
    auto process = std::make_unique<pppd_process>(pppd_process{attempt.number, pidfd});
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, pidfd, G_IO_IN, on_pppd_exit, process.release(),
                       [](gpointer data) {
                           std::unique_ptr<pppd_process> process(static_cast<pppd_process *>(data));
                           close(process->pidfd);
                       });
    return true;
}

void output_closed(unsigned number)
{
    if (number != attempt.number || --attempt.open_outputs > 0)
        return;
    // A detached pppd has its pipes closed but runs on.
    watch_pppd_end();
}

void take_lines(pppd_output &out)
{
    for (size_t end; (end = out.partial.find('\n')) != std::string::npos;) {
        if (out.attempt_number == attempt.number)
            note_pppd_message(std::string_view(out.partial).substr(0, end), out.is_stderr);
        out.partial.erase(0, end + 1);
    }
}

gboolean on_pppd_output(GIOChannel *channel, GIOCondition, gpointer data)
{
    auto &out = *static_cast<pppd_output *>(data);
    char chunk[4096];
    ssize_t got;
    do {
        got = read(g_io_channel_unix_get_fd(channel), chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (!out.partial.empty())
            out.partial += '\n';
        take_lines(out);
        output_closed(out.attempt_number);
        return FALSE;   // the watch ends and closes the pipe
    }
    copy_to_stderr(chunk, static_cast<size_t>(got));
    out.partial.append(chunk, static_cast<size_t>(got));
    take_lines(out);
    return TRUE;
}

void watch_output(int fd, bool is_stderr)
{
    auto out = std::make_unique<pppd_output>(pppd_output{attempt.number, is_stderr, {}});
    GIOChannel *channel = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(channel, TRUE);
    ++attempt.open_outputs;
    g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                        on_pppd_output, out.release(),
                        [](gpointer data) { std::unique_ptr<pppd_output>(static_cast<pppd_output *>(data)); });
    // The watch holds the only reference from here on.
    g_io_channel_unref(channel);
}

} // namespace

void watch_pppd_outputs(int out_fd, int err_fd)
{
    watch_output(out_fd, false);
    watch_output(err_fd, true);
}

void watch_pppd_end()
{
    if (attempt.pppds_watched > 0 || attempt.pppd_gone || attempt.phase == attempt_phase::none)
        return;
    for (int pid : pppd_call_pids(attempt.profile))
        if (watch_process(pid))
            ++attempt.pppds_watched;
    if (attempt.pppds_watched == 0)
        pppd_left();
}
