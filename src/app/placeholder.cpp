// Temporary: lets the tree link while this subsystem is being written.
#include "app/app.h"
#include <glib.h>
// Defines the program's shared start-up state and a set of functions that all end in g_error,
// which logs its message and aborts. None of them returns, so those with a result type need no
// return statement.
ppp_settings ppp_conf;
const char *const start_options[] = {"hide", "on", "off", "help", nullptr};
int start_keyword = -1;
std::string pid_file;
bool pid_file_owned = false;
char **get_args(const char *) { g_error("not built yet"); }
void free_args(char **) { g_error("not built yet"); }
int My_exec(char *const[], int) { g_error("not built yet"); }
int exec_line(const char *, int) { g_error("not built yet"); }
int parse_option(const char *) { g_error("not built yet"); }
void print_usage() { g_error("not built yet"); }
int pid_alive() { g_error("not built yet"); }
void deal_pid_file() { g_error("not built yet"); }
void My_exit() { g_error("not built yet"); }
int corvane_main(int, char **) { g_error("not built yet"); }
