// SPDX-License-Identifier: GPL-2.0-or-later
// What the launcher's two recording stand-ins share: they write down how
// they were started, one fact per line, into a record under
// /tmp/launcher-record that appears in one step, so a reader never sees
// half.
#pragma once

#include <string>

namespace recording {

extern const std::string dir;

// The process's real, effective and saved user ids, its file-creation mask,
// what it does with SIGCHLD, each argument and each environment entry, and
// the process state it was handed: group ids and supplementary groups,
// capabilities, blocked and ignored signals (as /proc/self/status shows
// them), working directory, session, controlling terminal, every open
// descriptor and its target, and the soft and hard value of each resource
// limit. Read before the caller opens anything of its own.
std::string process_state(int argc, char **argv);

// "unix seqpacket" for the socket kind the windows and the helper talk
// over, else what the descriptor is.
std::string socket_kind(int fd);

// Writes TEXT as the record NAME. False, reported, when it cannot.
bool write_record(const std::string &name, const std::string &text);

} // namespace recording
