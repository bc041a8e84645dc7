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

// Creates the log file tail is to follow, never through an existing entry:
// only a dangling link can stand where the existence test failed.
void create_missing_log(const char *path)
{
    g_print("my_io_watch:access() %s:%s", path, g_strerror(errno));
    unlink(path);
    // Empty and closed at once: tail only needs the name to stand.
    create_new_file(path, 0666);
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
    tail_pid = 0;
    GError *error = nullptr;
    int out_fd = spawn_drained(argv, &tail_pid, &error);
    if (out_fd < 0) {
        unique_error owned(error);
        g_print("my_io_watch():Failed to %s .\n", path);
        return 0;
    }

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
