// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the application frame's tests: running a piece of the dialer
// in a forked process whose exit path (and at-exit handlers) is its own.
#pragma once

#include <functional>
#include <string>

struct child_result {
    int status;         // exit status, or 128 + signal number
    std::string out;    // what it wrote on standard output
    std::string err;    // what it wrote on standard error
};

// Forks; the child runs body() with its standard output and error captured
// and then leaves through exit() with body's result, so handlers registered
// with atexit() run as they would at the dialer's own end. Returns once the
// helper the child started (if any) has ended too.
child_result run_in_child(const std::function<int()> &body);

// The one-letter state in /proc/PID/stat, or 0 when the entry is gone.
char process_state(int pid);
