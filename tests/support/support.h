// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the dialer's tests: files, stub records, captured
// output and waiting on the GTK main loop with a deadline.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The system logger's file, where any local user's lines (logger -t pppd)
// stand among pppd's: the dialer never reads it, and tests write it to show
// so.
inline constexpr const char *SYSTEM_LOG = "/var/log/syslog";

// True when the dialer's paths (/tmp, /run, /etc/ppp, /home, /var/log,
// /usr/local) are the private mounts of tests/support/sandbox.
bool in_sandbox();

// True when this process is root of the machine's own user namespace (as
// in CI), not of the namespace a plain user's sandbox makes (unshare -Ur):
// only there can files be given to other users, and do the directories
// outside the sandbox's mounts (/var, /) belong to root.
bool machine_root();

// Success while the journald of `sandbox --journald` runs; else a failure
// that says so and shows journald's log. A journald that exits leaves its
// sockets behind, and loggers then write into nothing.
testing::AssertionResult journald_runs();

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
// Adds text at the end of a file, as a log writer does.
void append_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// The id of a process that has certainly ended.
int dead_pid();

// Ids of the processes of this sandbox (they share this process's mount
// namespace; other sandboxes on the machine do not) whose command line holds
// the given text (arguments separated by NULs, as in /proc/PID/cmdline).
std::vector<int> sandbox_processes(const std::string &cmdline_part);

// The id of the corvane-helper this process started (its child), 0 when none.
int own_helper_pid();
// The file-creation mask of a process, from /proc; -1 when unknown.
int process_umask(int pid);

// Lines of /tmp/stubs/NAME.calls: one per call, each argument in brackets.
std::vector<std::string> stub_calls(const std::string &name);
// The same once at least count calls are recorded, or at the deadline: a
// program the dialer starts without waiting for it records a moment later.
std::vector<std::string> stub_calls_after(const std::string &name, size_t count,
                                          int timeout_ms = 30000);
void clear_stub_calls();

// Iterates the GTK main loop until pred() holds or the deadline passes.
bool wait_until(const std::function<bool()> &pred, int timeout_ms = 30000);
// What the descriptor gives up to the first text holding TEXT, or all it
// gave when none came within 20 s. The descriptor is made non-blocking.
std::string read_until(int fd, const std::string &text);
// Dispatches whatever is pending, without blocking.
void pump_events();

// Redirects a descriptor (1 or 2) into a file until text() is asked for.
class output_capture {
public:
    explicit output_capture(int fd);
    ~output_capture();
    std::string text();   // what was written so far; capture goes on
    output_capture(const output_capture &) = delete;
    output_capture &operator=(const output_capture &) = delete;
private:
    int fd_;
    int saved_;
    std::string path_;
};
