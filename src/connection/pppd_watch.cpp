// SPDX-License-Identifier: GPL-2.0-or-later
// The pppd the helper starts for the dialer: its two output pipes are read (pppd writes
// its messages there until it detaches, and its errors), and their end is
// the moment to ask whether any pppd for the profile is left.
#include "connection/connection.h"

#include <cerrno>
#include <memory>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include <glib.h>

#include "wire/resources.h"

namespace {

// One output pipe of one attempt's pppd; the line not yet ended is kept.
struct pppd_output {
    unsigned attempt_number;
    bool is_stderr;
    std::string partial;
};

constexpr guint GONE_CHECK_SECONDS = 1;

bool is_current(unsigned number)
{
    return number == attempt.number && attempt.phase == attempt_phase::dialling;
}

// While the attempt has not come up, a pppd that has left its pipes is
// looked for each second; when none is left, the link has ended.
gboolean check_pppd_left(gpointer number)
{
    if (!is_current(GPOINTER_TO_UINT(number)))
        return FALSE;
    if (!pppd_call_pids(attempt.profile).empty())
        return TRUE;
    g_print("pppd call %s has ended .\n", attempt.profile.c_str());
    attempt.pppd_gone = true;
    report_link_end();
    return FALSE;
}

void output_closed(unsigned number)
{
    if (number != attempt.number || --attempt.open_outputs > 0)
        return;
    // A detached pppd has its pipes closed but runs on.
    if (check_pppd_left(GUINT_TO_POINTER(number)))
        g_timeout_add_seconds(GONE_CHECK_SECONDS, check_pppd_left, GUINT_TO_POINTER(number));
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
