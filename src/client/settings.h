// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' shared record of settings and session values, which every
// subsystem of theirs reads and the profiles and statistics write.
#pragma once

#include <string>

#include "windows_paths.h"

// Settings and session values shared by every subsystem. The text fields are
// owned copies; an empty username/passwd also stands for "not loaded yet".
struct ppp_settings {
    std::string adslname = "dsl-provider";
    std::string username;
    std::string passwd;
    std::string dev_file = DEV_STATS_FILE;
    long online_total = -3;
    std::string pppoe_file = PPPOE_TABLE_FILE;
};
extern ppp_settings ppp_conf;
