// SPDX-License-Identifier: GPL-2.0-or-later
// The connection code's own state, shared by its files: no other part of
// the windows includes this (tests do, to set up and read that state).
#pragma once

#include <string>

#include <glib.h>

// The follower's output as read (log_watch.cpp); null when none is read.
extern GIOChannel *log_channel;
// A failure dialog is open (attempt.cpp).
extern bool failure_dialog_up;

// One connect: which profile, how far it got, why it failed.
// redialling: the link was up and has dropped, and its pppd dials again by
// itself (persist) until it gives up.
enum class attempt_phase { none, dialling, online, redialling, ended };
struct dial_attempt {
    unsigned number = 0;
    std::string profile;
    attempt_phase phase = attempt_phase::none;
    std::string reason;          // the last cause pppd named
    bool took_stderr = false;    // pppd's first error line has been taken
    size_t stderr_lines = 0;     // the lines of pppd's error message
    bool login_refused = false;  // the server refused the login
    bool hangup_asked = false;   // the user hung up: its end is no failure
    bool refused_ended = false;  // the dialer ended a pppd whose login was refused
    bool pppd_gone = false;      // no pppd of this attempt is left
    int open_outputs = 0;        // pppd's output pipes not yet closed
    int pppds_watched = 0;       // pppd processes whose end is awaited
};
extern dial_attempt attempt;
