// SPDX-License-Identifier: GPL-2.0-or-later
// A whole session of the real dialer, driven from outside as a user drives
// it under a window manager: start, a change of profile and back, a new
// password typed and saved by Enter, the connect with the stub pppd playing
// every status line back, ticks with a PPP interface (a tun device named
// ppp0 in the sandbox's network namespace) coming and going, the link's end
// with its failure dialog, and the close of the main window, which hangs up
// and quits.
#pragma once

#include <functional>
#include <string>

#include "support/app_process.h"

struct session_script {
    std::string password;               // the one typed into the form
    int limit_ms = 60000;               // for each awaited step
    std::function<void()> connected;    // runs while the link is up, ppp0 included
};

// The profiles (myisp for alice, second for bob), both secrets files and
// the count log the session starts from, and pppd's playback.
void write_session_files();
// Runs the session on a dialer started with no keyword (its main window
// shown); reports each step that did not come with a gtest failure.
void run_session(dialer_process &d, const session_script &script);
// The process ids of the sandbox's corvane-helper processes.
std::vector<int> helper_processes();
