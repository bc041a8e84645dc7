// Connection: the online test, connecting and hanging up, and the log
// watcher that turns pppd's log lines into status.
#pragma once

#include <string>

#include <glib.h>
#include <gtk/gtk.h>

extern int pppd_pid;
extern int tail_pid;
extern GIOChannel *log_channel;
extern bool failure_dialog_up;

// 1 when the kernel's PPPoE table lists any session of the machine.
int is_pppoe_on();
// "clicked" handler of the connect button; other callers pass two nulls.
void connect_ppp(GtkWidget *button, gpointer data);
void dis_connect();
// Runs poff for the active profile and waits for it; -1, with nothing run,
// when the active profile's name breaks the profile name rule.
int run_poff();

// Makes the log file at path one that only root writes and no one else can
// replace, before pppd appends to it and tail follows it: anything else
// standing there is removed and the file created afresh. False, with a
// diagnostic line, when that cannot be had (a directory there, a directory
// where others may replace it): pppd must not be started then.
bool prepare_log_file(const std::string &path);
// -1 when a watcher runs already, 0 otherwise.
int my_io_watch(const char *path, GIOFunc handler, GIOCondition condition);
gboolean on_log_line(GIOChannel *channel, GIOCondition condition, gpointer data);
const char *skip_to_char(const char *s, char c);

// Keeps a child's pipe read until the child closes it, so that the child can
// never block on a full pipe or die of a broken one. Takes ownership of fd:
// everything read from it is copied to standard error, and fd is closed once
// the other end is closed or fails.
void drain_to_stderr(int fd);
// Starts argv[0], which reads nothing from the dialer, with its standard
// error drained as above. Answers the read end of its standard output, or -1
// with error set when it could not be started.
int spawn_drained(gchar **argv, int *pid, GError **error);
