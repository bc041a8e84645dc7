// SPDX-License-Identifier: GPL-2.0-or-later
// Installing a setuid copy of one of the dialer's programs and running it
// as its unprivileged caller would: the user nobody, through setpriv, with
// or without the group dip.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

extern const uid_t nobody;
extern const gid_t nogroup;
// The group dip's id; -1 when the system has no such group.
gid_t dip_gid();

// Empty text when a setuid-root file really gives root here (root of the
// machine's own user namespace) and setpriv can change users, else why not.
// With WITH_DIP, the group dip must exist too.
std::string setuid_unavailable(bool with_dip = false);

// Copies FROM to TO, owned by OWNER:GROUP with MODE (setuid bits included).
void copy_owned(const std::string &from, const std::string &to, mode_t mode, uid_t owner = 0, gid_t group = 0);

// COMMAND prefixed to run as the nobody user, with no groups.
std::vector<std::string> as_nobody(std::vector<std::string> command);
// COMMAND prefixed to run as the nobody user, in the nogroup group, with
// "dip" as its one supplementary group: the users a launcher installed
// root:dip 4754 is meant for.
std::vector<std::string> as_dip_member(std::vector<std::string> command);

// How another local user's process may pass for a profile's pppd.
enum class decoy_shape {
    // Named pppd, its command line exactly "/usr/sbin/pppd call PROFILE":
    // a shell linked under the name pppd that reads a script named "call".
    exact,
    // A command line that only holds "pppd call PROFILE" among its words.
    among_words,
};
// Starts such a process as the nobody user, running until it is killed;
// its pid (or -1). Needs the machine's root (setuid_unavailable() empty).
pid_t start_pppd_decoy(const std::string &profile, decoy_shape shape);
