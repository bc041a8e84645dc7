// Follows pppd's log through tail and turns the lines that matter into the
// status text, the tray image and, when the link ends, the failure dialog.
#include "connection/connection.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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
// are ours; pppd's own log file holds nothing but pppd's bare messages.
bool following_syslog = false;

void show_failure_dialog()
{
    failure_dialog_up = true;
    message_dialog(_("Connection failed..."), 0, true);
    gtk_widget_hide(status_window);
    gtk_widget_show(main_window);
    failure_dialog_up = false;
}

void set_status(const char *text)
{
    gtk_label_set_text(GTK_LABEL(status_label), text);
}

void apply_phrases(const char *line, const char *text)
{
    if (strstr(line, "Using interface")) {
        set_status(_("Connecting..."));
        g_print("USEFUL: %s", text);
    }
    if (strstr(line, "Connection terminated.")) {
        gtk_status_icon_set_from_stock(status_icon, "gtk-refresh");
        set_status(_("Connection failed..."));
        // A dialog already open says it all: the rest of this line waits.
        if (failure_dialog_up)
            return;
        show_failure_dialog();
    }
    if (strstr(line, "authentication succeeded"))
        set_status(_("Authentication succeeded"));
    if (strstr(line, "replacing old default route"))
        set_status(_("Setting local route"));
    if (strstr(line, "remote IP address")) {
        set_status(_("Ready to use"));
        gtk_status_icon_set_from_stock(status_icon, "gtk-network");
        gtk_widget_hide(status_window);
    }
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
    tail_pid = std::atoi(reply.field(0).c_str());
    int out_fd = reply.fds[0];
    drain_to_stderr(reply.fds[1]);

    following_syslog = strcmp(path, SYSLOG_PATH) == 0;
    log_channel = g_io_channel_unix_new(out_fd);
    g_io_channel_set_encoding(log_channel, nullptr, nullptr);
    g_io_channel_set_close_on_unref(log_channel, TRUE);
    GIOCondition watched = condition ? condition
                                     : GIOCondition(G_IO_IN | G_IO_ERR | G_IO_HUP);
    // The failure dialog runs a nested main loop inside the handler; later
    // lines must still be read meanwhile, so the watch may be re-entered.
    GSource *watch = g_io_create_watch(log_channel, watched);
    g_source_set_can_recurse(watch, TRUE);
    g_source_set_callback(watch, G_SOURCE_FUNC(handler), nullptr, nullptr);
    g_source_attach(watch, nullptr);
    g_source_unref(watch);
    g_io_channel_unref(log_channel);
    return 0;
}

gboolean on_log_line(GIOChannel *channel, GIOCondition, gpointer)
{
    gchar *raw = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr);
    unique_gchar line(raw);
    if (status != G_IO_STATUS_NORMAL)
        return FALSE;
    const char *text = skip_to_char(line.get(), 'p');
    if (following_syslog && !strstr(text, "pppd"))
        return TRUE;
    g_print("ADSL Dialer: STDOUT: %s", text);
    apply_phrases(line.get(), text);
    return TRUE;
}
