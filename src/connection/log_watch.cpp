// Follows pppd's log through tail and turns the lines that matter into the
// status text, the tray image and, when the link ends, the failure dialog.
#include "connection/connection.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "app/app.h"
#include "wire/resources.h"
#include <glib/gi18n-lib.h>
#include "ui/ui.h"

int tail_pid = 0;
GIOChannel *log_channel = nullptr;
bool failure_dialog_up = false;

namespace {

// The system log is shared by every daemon, so only its lines that name pppd
// are ours; pppd's own log file and the journal's pppd entries hold nothing
// but pppd's bare messages.
log_kind followed_kind = log_kind::pppd_file;
// The watch on the follower's output, so that a later connect can end it.
guint follower_watch = 0;

void apply_phrases(const char *line, const char *text)
{
    if (strstr(line, "Using interface")) {
        set_status(_("Connecting..."));
        g_print("USEFUL: %s", text);
    }
    // The rest of a line that told of an end already told is not looked at.
    if (strstr(line, "Connection terminated.") && !report_link_end())
        return;
    if (strstr(line, "authentication succeeded")) {
        forget_cause();
        set_status(_("Authentication succeeded"));
    }
    if (strstr(line, "replacing old default route"))
        set_status(_("Setting local route"));
    if (strstr(line, "remote IP address")) {
        attempt_online();
        set_status(_("Ready to use"));
        gtk_status_icon_set_from_stock(status_icon, "gtk-network");
        gtk_widget_hide(status_window);
    }
    // rp-pppoe gives up a discovery round without an answer; with persist
    // pppd starts the next one by itself.
    if (strstr(line, "Timeout waiting for PADO packets") || strstr(line, "Timeout waiting for PADS packets"))
        set_status(_("The access concentrator does not answer; pppd keeps trying..."));
}

// pppd's message in a whole line: in the system log it follows
// "pppd[PID]: "; elsewhere the line is the message.
std::string_view pppd_message(std::string_view line)
{
    if (followed_kind != log_kind::shared_file)
        return line;
    size_t at = line.find("]: ", line.find("pppd"));
    return at == std::string_view::npos ? line : line.substr(at + 3);
}

// Reads the follower's output (its error is only drained).
void take_follower(int pid, log_kind kind, int out_fd, int err_fd)
{
    tail_pid = pid;
    followed_kind = kind;
    drain_to_stderr(err_fd);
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

} // namespace

const char *skip_to_char(const char *s, char c)
{
    const char *p = strchr(s, c);
    return p && c != '\0' ? p : s;
}

int my_io_watch(const char *path, GIOFunc handler, GIOCondition condition)
{
    if (log_channel) {
        g_print("my_io_watch(): I run before .\n");
        return -1;
    }
    // The helper starts tail as root on the log, which it creates when
    // missing, and hands its output and error over.
    tail_pid = 0;
    helper_reply reply = ask_helper(request_kind::watch_log, {path});
    if (!reply.done || reply.fds.size() != 2) {
        for (int fd : reply.fds)
            close(fd);
        return 0;
    }
    take_follower(std::atoi(reply.field(0).c_str()),
                  strcmp(path, SYSLOG_PATH) == 0 ? log_kind::shared_file : log_kind::pppd_file,
                  reply.fds[0], reply.fds[1]);
    start_watch(handler, condition);
    return 0;
}

void follow_log(int follower_pid, log_kind kind, int out_fd, int err_fd)
{
    stop_log_follower();
    take_follower(follower_pid, kind, out_fd, err_fd);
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
    tail_pid = 0;
    log_channel = nullptr;
}

gboolean on_log_line(GIOChannel *channel, GIOCondition, gpointer)
{
    gchar *raw = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr);
    unique_gchar line(raw);
    if (status != G_IO_STATUS_NORMAL)
        return FALSE;
    // A follower replaced meanwhile (a connect from within the failure
    // dialog) reads for no attempt any more.
    if (channel != log_channel)
        return FALSE;
    const char *text = skip_to_char(line.get(), 'p');
    if (followed_kind == log_kind::shared_file && !strstr(text, "pppd"))
        return TRUE;
    g_print("ADSL Dialer: STDOUT: %s", text);
    note_pppd_message(pppd_message(line.get()), false);
    apply_phrases(line.get(), text);
    return TRUE;
}
