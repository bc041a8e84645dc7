// SPDX-License-Identifier: GPL-2.0-or-later
// What another program (or an attacker with a foothold) may leave where the
// dialer and its helper expect a text file: each kind planted at a path, and
// a description of what stands there, to show it was left as it was.
#pragma once

#include <string>
#include <vector>

enum class hostile_kind {
    huge,          // a sparse file of hundreds of MiB, the text at its very end
    fifo,          // opening it for reading waits for a writer
    directory,
    link_to_file,  // a symbolic link to a file holding the text
    link_to_zero,  // a symbolic link to /dev/zero: endless, no line end
};

struct hostile_case {
    const char *what;
    hostile_kind kind;
};
extern const std::vector<hostile_case> hostile_cases;

// The size of the huge file: far beyond any real one.
inline constexpr long long HOSTILE_HUGE_SIZE = 512LL * 1024 * 1024;

// Puts the kind at path (removing what stood there); text is what a reader
// would find at the end of the huge file or through the link to a file
// (kept beside path as path + ".target").
void plant(hostile_kind kind, const std::string &path, const std::string &text);
// Removes what plant left.
void unplant(const std::string &path);
// The type, size, link target and (for small regular files) the text of
// what stands at path, without following a link or opening a FIFO.
std::string describe(const std::string &path);
