// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the benchmarks: a private scratch directory and whole
// files written into it, so that no benchmark touches a file the machine or
// the dialer really uses.
#pragma once

#include <string>

// A fresh directory under the temporary directory, made on first use and
// removed with everything in it when the program ends.
const std::string &scratch_dir();
// scratch_dir()/name.
std::string scratch_path(const std::string &name);

// Replaces the file with the text; aborts the run when it cannot.
void write_whole_file(const std::string &path, const std::string &text);
