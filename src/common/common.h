// SPDX-License-Identifier: GPL-2.0-or-later
// What both wings do alike on the machine they run on: the kernel's PPPoE
// table, root's pppd processes, the network cards a peer file may name, and
// the small pieces of text and descriptor work both need. The owning handles
// and readers are in resources.h beside this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "common/resources.h"

// Closes each descriptor and forgets them all.
inline void close_all(std::vector<int> &fds)
{
    for (int fd : fds)
        close(fd);
    fds.clear();
}

// One or more of 0-9 and nothing else.
inline bool is_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// 1 when the kernel's PPPoE table at path lists any session of the machine
// (every line but its heading is one); 0 when it lists none or is absent.
int pppoe_table_lists_session(const char *path);

// Whether a process's status text (its /proc/PID/status) names root as its
// real user, the first id of its Uid line: a user who runs the setuid pppd
// keeps his own real id there.
bool real_user_is_root(std::string_view status);

// Ids of root's pppd processes of this mount namespace that run
// "PPPD_PROGRAM call PROFILE".
std::vector<int> pppd_call_pids(const std::string &profile);

// Which network interface a new peer file's PPPoE plugin line names.

// The interfaces the plugin line may name, best first, from a device
// statistics file and a sysfs network class directory: every "eth" line's
// interface when there is one, else the Ethernet-type cards that are neither
// loopback nor PPP, the up ones first. None when the file cannot be read.
std::optional<std::vector<std::string>> ethernet_ifaces(const std::string &dev_file,
                                                       const std::string &sys_net_dir);

// The interface rule on the machine's own files.
std::optional<std::vector<std::string>> machine_ethernet_ifaces();
// The first of those, or eth0 when there is none.
std::string ethernet_iface();
