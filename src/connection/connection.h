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
// -1 when a watcher runs already, 0 otherwise.
int my_io_watch(const char *path, GIOFunc handler, GIOCondition condition);
gboolean on_log_line(GIOChannel *channel, GIOCondition condition, gpointer data);
const char *skip_to_char(const char *s, char c);

// Keeps a child's pipe read until the child closes it, so that the child can
// never block on a full pipe or die of a broken one. Takes ownership of fd:
// everything read from it is copied to standard error, and fd is closed once
// the other end is closed or fails.
void drain_to_stderr(int fd);
