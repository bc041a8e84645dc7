// Temporary: lets the tree link while this subsystem is being written.
#include "connection/connection.h"
int pppd_pid = 0;
int tail_pid = 0;
GIOChannel *log_channel = nullptr;
bool failure_dialog_up = false;
int is_pppoe_on() { g_error("not built yet"); }
void connect_ppp(GtkWidget *, gpointer) { g_error("not built yet"); }
void dis_connect() { g_error("not built yet"); }
int my_io_watch(const char *, GIOFunc, GIOCondition) { g_error("not built yet"); }
gboolean on_log_line(GIOChannel *, GIOCondition, gpointer) { g_error("not built yet"); }
const char *skip_to_char(const char *, char) { g_error("not built yet"); }
