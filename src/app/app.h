// SPDX-License-Identifier: GPL-2.0-or-later
// Application frame: the shared settings record, start-up and shutdown
// and the single-instance pid file.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/resources.h"
#include "wire/wire.h"

// Paths compiled into the windows alone; those the helper reads as well are
// in the message header. The dialer has no configuration file of its own.
inline constexpr const char *COUNT_LOG = "/home/.pppoe.log";

// Settings and session values shared by every subsystem. The text fields are
// owned copies; an empty username/passwd also stands for "not loaded yet".
struct ppp_settings {
    std::string peers_dir = PEERS_DIR;
    std::string log_file = PPPD_LOG_FILE;
    std::string adslname = "dsl-provider";
    std::string username;
    std::string passwd;
    std::string dev_file = DEV_STATS_FILE;
    long online_total = -3;
    std::string pppoe_file = PPPOE_TABLE_FILE;
};
extern ppp_settings ppp_conf;

// ---- start-up and shutdown ----
extern const char *const start_options[];
extern int start_keyword;
extern std::string pid_file;
extern bool pid_file_owned;

int parse_option(const char *arg);
void print_usage();
void deal_pid_file();
void My_exit();
// The whole run of the dialer; main() hands its arguments here.
int corvane_main(int argc, char **argv);
