// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the real dialer binary as a child of the test and observes it from
// outside: its standard output and error, its exit status, its windows.
#pragma once

#include <string>
#include <vector>

class dialer_process {
public:
    // Starts $CORVANE_BIN with args in the C locale; without_display drops
    // DISPLAY from its environment; a wrapper (valgrind and its options)
    // runs the dialer.
    explicit dialer_process(const std::vector<std::string> &args, bool without_display = false,
                            const std::vector<std::string> &wrapper = {});
    ~dialer_process();   // kills the child if it still runs
    dialer_process(const dialer_process &) = delete;
    dialer_process &operator=(const dialer_process &) = delete;

    int pid() const { return pid_; }
    // Waits for the end; true when it ended in time. status() is then the
    // exit status, or 128 + signal number.
    bool wait_exit(int timeout_ms = 20000);
    int status() const { return status_; }
    // False once it has ended (the end is collected then).
    bool running() { return !wait_exit(0); }
    std::string out() const;
    std::string err() const;

private:
    int pid_;
    int status_ = -1;
    bool ended_ = false;
    std::string out_path_;
    std::string err_path_;
};

// Runs a shell command line (xdotool and the like); its standard output.
std::string run_command(const std::string &command);
// Id of a visible window of that exact title, "" when there is none.
std::string visible_window(const std::string &title);
// For a failure's message: the windows the process with that pid has on the
// display, each with its title and map state, and whether a window manager
// runs there.
std::string windows_report(int pid);
