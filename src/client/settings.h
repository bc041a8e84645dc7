// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' shared record of settings and session values, which every
// subsystem of theirs reads and the statistics write.
#pragma once

#include <string>

#include "windows_paths.h"

// Settings and session values shared by every subsystem. The values last
// loaded from a profile or saved to one are the profiles code's own
// (profiles.h, last_stored).
struct ppp_settings {
    std::string dev_file = DEV_STATS_FILE;
    long online_total = -3;
    std::string pppoe_file = PPPOE_TABLE_FILE;
};
extern ppp_settings ppp_conf;
