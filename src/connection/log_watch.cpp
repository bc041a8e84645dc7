// Follows pppd's log through tail and turns the lines that matter into the
// status text, the tray image and, when the link ends, the failure dialog.
#include "connection/connection.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <unistd.h>

#include "app/app.h"
#include "app/resources.h"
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

// Starts the follower (tail or journalctl) and watches its output; answers
// false when it could not be started.
bool start_follower(gchar **argv, log_kind kind)
{
    tail_pid = 0;
    GError *error = nullptr;
    int out_fd = spawn_drained(argv, &tail_pid, &error);
    if (out_fd < 0) {
        unique_error owned(error);
        return false;
    }
    followed_kind = kind;
    log_channel = g_io_channel_unix_new(out_fd);
    g_io_channel_set_encoding(log_channel, nullptr, nullptr);
    g_io_channel_set_close_on_unref(log_channel, TRUE);
    return true;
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

// Creates the log file to be followed, never through an existing entry:
// only a dangling link can stand where the existence test failed.
void create_missing_log(const char *path)
{
    g_print("my_io_watch:access() %s:%s", path, g_strerror(errno));
    unlink(path);
    // Empty and closed at once: tail only needs the name to stand.
    create_new_file(path, 0666);
}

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
    g_print("my_io_watch():I try to watch %s.\n", path);
    if (access(path, F_OK) != 0)
        create_missing_log(path);

    // Follow by name: a rotated log is picked up again under its name.
    gchar *argv[] = {const_cast<gchar *>(TAIL_PATH), const_cast<gchar *>("-s1"),
                     const_cast<gchar *>("-n0"), const_cast<gchar *>("-F"),
                     const_cast<gchar *>(path), nullptr};
    if (!start_follower(argv, strcmp(path, SYSLOG_PATH) == 0 ? log_kind::shared_file
                                                             : log_kind::pppd_file)) {
        g_print("my_io_watch():Failed to %s .\n", path);
        return 0;
    }
    start_watch(handler, condition);
    return 0;
}

// Each connect follows its own pppd's log from the point taken before pppd
// was spawned: whatever an earlier pppd (the one just hung up) wrote lies
// before it, and nothing of this pppd can be missed, however fast it
// writes. So the follower is started anew at every connect, also for a
// profile whose log is another than the last one's.
void follow_log(const log_mark &mark)
{
    stop_log_follower();
    const log_source &source = mark.source;
    std::string from = "+" + std::to_string(mark.offset + 1);
    gchar *tail_argv[] = {const_cast<gchar *>(TAIL_PATH), const_cast<gchar *>("-s1"),
                          const_cast<gchar *>("-c"), from.data(), const_cast<gchar *>("-F"),
                          const_cast<gchar *>(source.path.c_str()), nullptr};
    // journalctl's lines are the bare messages of the entries pppd logged.
    gchar *journal_argv[] = {const_cast<gchar *>(JOURNALCTL_PATH), const_cast<gchar *>("-f"),
                             const_cast<gchar *>("-q"), const_cast<gchar *>("-n"),
                             const_cast<gchar *>("all"), const_cast<gchar *>("-o"),
                             const_cast<gchar *>("cat"), const_cast<gchar *>("-t"),
                             const_cast<gchar *>("pppd"), const_cast<gchar *>("--since"),
                             const_cast<gchar *>(mark.since.c_str()), nullptr};
    bool journal = source.kind == log_kind::journal;
    const char *what = journal ? "the journal" : source.path.c_str();
    g_print("my_io_watch():I try to watch %s.\n", what);
    if (!start_follower(journal ? journal_argv : tail_argv, source.kind)) {
        g_print("my_io_watch():Failed to %s .\n", what);
        return;
    }
    start_watch(on_log_line, GIOCondition(0));
}

void stop_log_follower()
{
    if (follower_watch != 0) {
        // Gone already when the follower's output had ended.
        if (GSource *watch = g_main_context_find_source_by_id(nullptr, follower_watch))
            g_source_destroy(watch);
        follower_watch = 0;
    }
    if (tail_pid > 0)
        kill(tail_pid, SIGTERM);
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
