// SPDX-License-Identifier: GPL-2.0-or-later
// Application frame: the shared settings record, start-up and shutdown,
// the single-instance pid file and the link to the root helper.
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

// ---- the root helper ----
struct helper_reply {
    bool answered = false;   // false: no helper, or it did not answer
    bool done = false;       // false once answered: refused, field(0) says why
    std::vector<std::string> fields;
    std::vector<int> fds;    // owned by the caller
    std::string field(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
};
// Sets the link to corvane-helper up (the launcher's, or a helper started
// here) without asking anything: a helper started now loads while GTK does.
void link_helper();
// Asks corvane-helper for a piece of work that needs root, and waits for its
// answer; starts a helper first when this process has none yet.
helper_reply ask_helper(request_kind kind, std::vector<std::string> fields = {});
// Runs one of the helper scripts through the helper (mode 0 waits for it,
// mode 1 does not); the runner's answer, -1 when it was refused.
int run_script(std::vector<std::string> args, int mode);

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
