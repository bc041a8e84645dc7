// SPDX-License-Identifier: GPL-2.0-or-later
// Application frame: start-up and shutdown, the single-instance pid file,
// and the wiring of the subsystems' hooks to the windows.
#pragma once

#include <string>

// ---- start-up and shutdown ----
extern const char *const start_options[];

int parse_option(const char *arg);
// "--help" or "-h": the usage is printed as for the keyword "help".
bool asks_for_usage(const char *arg);
void print_usage();
void deal_pid_file();
// The dialer that holds the pid file answers a second start of its user on
// its display by bringing its main window up; a refused start asks it to.
void answer_second_starts();
void show_running_dialer();
void My_exit();
// Points the link's and the form's hooks at the windows that show them.
void hook_up_views();
// The whole run of the dialer; main() hands its arguments here.
int corvane_main(int argc, char **argv);
