// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers of the profiles and secrets tests: they write under the real
// /etc/ppp, so they first make sure it is the sandbox's own tmpfs.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Empties /etc/ppp and leaves an empty peers directory.
void reset_etc_ppp();
// Entry names of a directory, sorted; hidden names included.
std::vector<std::string> dir_entries(const std::string &dir);
ino_t inode_of(const std::string &path);
// Permission bits of the entry itself in octal ("600"), or "missing".
std::string mode_of(const std::string &path);
// Lines of a text, each with its line end.
std::vector<std::string> text_lines(const std::string &text);
