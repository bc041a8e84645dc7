// SPDX-License-Identifier: GPL-2.0-or-later
// Follows pppd's log through tail and turns the lines that matter into the
// link's status and, when the link ends, its report.
#include "connection/connection.h"
#include "connection/state.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <glib-unix.h>
#include <unistd.h>

#include "common/resources.h"
#include <glib/gi18n-lib.h>

GIOChannel *log_channel = nullptr;

namespace {

// The watch on the follower's output, so that a later connect can end it.
guint follower_watch = 0;

// What tail wrote that is not handled yet, from pending_start on: whole
// lines waiting their turn and, last, a line tail has not finished. A
// failure dialog opened for one line runs a nested main loop that may take
// the next lines from here, so a line is taken out before it is handled.
std::string pending;
size_t pending_start = 0;

// pppd writes in bursts: one read takes all the follower has written, up
// to this much (tail itself hands its output on 8 KiB at a time).
constexpr size_t READ_CHUNK = 16 * 1024;
// No line of pppd's comes near this; a longer one is dropped, not kept.
constexpr size_t LOG_LINE_MAX = 1024 * 1024;
bool dropping_long_line = false;

// The steps of a dial as pppd and its PPPoE plugin tell them, and what the
// link shows for each. A step answers false when the rest of the line is
// not to be looked at.
bool on_interface(const char *text)
{
    show_progress(_("Connecting..."));
    g_print("USEFUL: %s", text);
    return true;
}

// The rest of a line that told of an end already told is not looked at.
bool on_terminated(const char *)
{
    return report_link_end();
}

bool on_authenticated(const char *)
{
    forget_cause();
    show_progress(_("Authentication succeeded"));
    return true;
}

bool on_route(const char *)
{
    show_progress(_("Setting local route"));
    return true;
}

bool on_address(const char *)
{
    attempt_online();
    link_hooks.status(_("Ready to use"), "");
    link_hooks.link_up();
    return true;
}

// The PPPoE plugin gives up a discovery round without an answer; with
// persist pppd starts the next one by itself.
bool on_discovery_timeout(const char *)
{
    show_progress(_("The access concentrator does not answer; pppd keeps trying..."));
    return true;
}

struct step_phrase {
    const char *phrase;
    bool (*step)(const char *text);
};
// Each is looked for in every line, in this order (one line may hold
// several). pppd 2.4.9 and 2.5 word them alike.
constexpr step_phrase step_phrases[] = {
    {"Using interface", on_interface},
    {"Connection terminated.", on_terminated},
    {"authentication succeeded", on_authenticated},
    {"replacing old default route", on_route},
    {"remote IP address", on_address},
    {"Timeout waiting for PADO packets", on_discovery_timeout},
    {"Timeout waiting for PADS packets", on_discovery_timeout},
};

void apply_phrases(const char *line, const char *text)
{
    for (const auto &s : step_phrases)
        if (strstr(line, s.phrase) && !s.step(text))
            return;
}

// Reads the follower's output (its error is only drained).
void take_follower(int out_fd, int err_fd)
{
    drain_to_stderr(err_fd);
    pending.clear();
    pending_start = 0;
    dropping_long_line = false;
    // Room for a chunk behind an unfinished line from the start, so that the
    // pending text keeps one size for the watcher's whole life.
    pending.reserve(2 * READ_CHUNK);
    // The handler reads what is there and never waits for more.
    g_unix_set_fd_nonblocking(out_fd, TRUE, nullptr);
    log_channel = g_io_channel_unix_new(out_fd);
    g_io_channel_set_encoding(log_channel, nullptr, nullptr);
    g_io_channel_set_close_on_unref(log_channel, TRUE);
}

void start_watch(GIOFunc handler, GIOCondition condition)
{
    GIOCondition watched = condition ? condition
                                     : GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP);
    // The failure dialog runs a nested main loop inside the handler; later
    // lines must still be read meanwhile, so the watch may be re-entered.
    GSource *watch = g_io_create_watch(log_channel, watched);
    g_source_set_can_recurse(watch, TRUE);
    g_source_set_callback(watch, G_SOURCE_FUNC(handler), nullptr, nullptr);
    follower_watch = g_source_attach(watch, nullptr);
    g_source_unref(watch);
    g_io_channel_unref(log_channel);
}

// pppd's own log file and root's pppd's entries of the journal hold
// nothing but pppd's bare messages: each line is shown whole, its phrases
// looked for anywhere in it.
void handle_line(const std::string &line)
{
    g_print("ADSL Dialer: STDOUT: %s", line.c_str());
    note_pppd_message(line, false);
    apply_phrases(line.c_str(), line.c_str());
}

// Drops what is left of an overlong line up to its end; false while the
// end has not come yet.
bool drop_to_line_end()
{
    const char *begin = pending.data() + pending_start;
    const void *end = memchr(begin, '\n', pending.size() - pending_start);
    if (!end) {
        pending_start = pending.size();
        return false;
    }
    pending_start = static_cast<const char *>(end) + 1 - pending.data();
    dropping_long_line = false;
    return true;
}

// Takes the next whole line, terminator included, out of the pending text.
bool take_line(std::string &line)
{
    if (dropping_long_line && !drop_to_line_end())
        return false;
    const char *begin = pending.data() + pending_start;
    const void *end = memchr(begin, '\n', pending.size() - pending_start);
    if (!end) {
        // A line that never ends must not grow the pending text for ever.
        if (pending.size() - pending_start > LOG_LINE_MAX) {
            g_printerr("on_log_line(): a log line longer than %zu bytes is dropped .\n", LOG_LINE_MAX);
            dropping_long_line = true;
            pending_start = pending.size();
        }
        return false;
    }
    line.assign(begin, static_cast<const char *>(end) + 1);
    pending_start += line.size();
    return true;
}

enum class read_state { got, none_yet, ended };

// Appends what tail has written to the pending text, without waiting.
read_state read_available(int fd)
{
    // Read into a buffer of its own, kept from call to call: growing the
    // pending text by a whole chunk first would clear it every time.
    static auto chunk = std::make_unique_for_overwrite<char[]>(READ_CHUNK);
    ssize_t got;
    do {
        got = read(fd, chunk.get(), READ_CHUNK);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        pending.erase(0, pending_start);
        pending_start = 0;
        pending.append(chunk.get(), got);
        return read_state::got;
    }
    return got < 0 && errno == EAGAIN ? read_state::none_yet : read_state::ended;
}

} // namespace

std::vector<std::string_view> dial_step_phrases()
{
    std::vector<std::string_view> phrases;
    for (const auto &s : step_phrases)
        phrases.emplace_back(s.phrase);
    return phrases;
}

void follow_log(int out_fd, int err_fd)
{
    stop_log_follower();
    take_follower(out_fd, err_fd);
    start_watch(on_log_line, GIOCondition(0));
}

void stop_log_follower()
{
    if (follower_watch != 0) {
        // Gone already when the follower's output had ended; the channel
        // closes its pipe with the watch.
        if (GSource *watch = g_main_context_find_source_by_id(nullptr, follower_watch))
            g_source_destroy(watch);
        follower_watch = 0;
    }
    log_channel = nullptr;
}

// Handles every whole line the follower has written so far, not one per
// call: a line left behind would wait for the next wake-up of the main loop.
gboolean on_log_line(GIOChannel *channel, GIOCondition, gpointer)
{
    // A follower replaced meanwhile (a connect from within the failure
    // dialog) reads for no attempt any more.
    if (channel != log_channel)
        return FALSE;
    read_state state = read_available(g_io_channel_unix_get_fd(channel));
    std::string line;
    while (channel == log_channel && take_line(line))
        handle_line(line);
    if (state != read_state::ended || channel != log_channel)
        return channel == log_channel;
    // The follower has ended: its last line counts even without a terminator.
    line.assign(pending, pending_start);
    pending.clear();
    pending_start = 0;
    if (!line.empty())
        handle_line(line);
    return FALSE;
}
