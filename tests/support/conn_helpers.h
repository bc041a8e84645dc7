// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the connection and statistics tests: stand-in widgets, the
// log watcher's tail, timers and the dialer's descriptors.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "wire/wire.h"

namespace conn_test {

// Builds the widgets the connection code drives (windows, status label,
// tray icon, profile chooser with an entry, user and password entries)
// when start-up has not built them.
void make_widgets();

// Starts tail on path from this process, as the helper starts it for a
// connect (at the file's end, following the name), and hands its output and
// error to the log watcher in place of whatever it followed. False when tail
// cannot be started.
bool follow_with_tail(const std::string &path);

// The follower whose output the log watcher reads (the tail started by
// follow_with_tail, or the helper's tail or journalctl): the process of the
// sandbox whose standard output is that pipe; 0 when there is none.
int read_follower();

// Stops tail and waits until its watch has let go of the pipe, so that the
// next follow_with_tail starts a new watcher.
void stop_log_watcher();

// Ends the dial attempt of the case before. Its number goes on counting, so
// that what that attempt's pppd watches still report is taken as an
// earlier attempt's, as it is in the dialer, and not as the next case's.
void forget_attempt();

// Ends the stand-in pppds of this sandbox that run on detached (as pppd
// does), and the playbacks they started, and waits until they are gone.
void end_stub_pppds();
// The stand-in pppds that run on detached, as a pppd holding its link
// does, in ascending order; never the forks they make on the way.
std::vector<int> detached_stub_pppds();

// Runs step() from a timer every 20 ms (also inside the nested main loop of
// a dialog) until it returns false.
void every_tick(std::function<bool()> step);

// Open descriptors of this process.
int fd_count();
// The open descriptors, one "N -> target" line each (for failure messages).
std::string fd_listing();

// Stock image the tray icon shows.
std::string tray_stock();

} // namespace conn_test
