// SPDX-License-Identifier: GPL-2.0-or-later
// Connection: the online test, connecting and hanging up, and the log
// watcher that turns pppd's log lines into status.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <glib.h>

#include "profiles/profiles.h"
#include "wire/wire.h"

// ---- what the windows show of the link ----
// This code says what the link does at the moment it happens; the user
// interface shows it. Set once at start-up.
struct link_view {
    // The status text; a reason, when there is one (else ""), goes below
    // it where there is room.
    void (*status)(const char *text, const char *reason);
    void (*attempt_started)();    // pppd has been started for a connect
    void (*link_up)();            // pppd has the remote address
    void (*link_down)();          // hung up, or failed
    // Tells the user the link failed, the reason below the text; returns
    // once the user has answered.
    void (*link_failed)(const char *text, const char *reason);
    // Asks the user: true when the user agrees.
    bool (*agrees)(const char *question);
    // Tells the user the windows have no helper and how to start the
    // dialer that has one; returns once the user has answered.
    void (*no_helper)();
};
extern link_view link_hooks;

// 1 when the kernel's PPPoE table lists any session of the machine.
int is_pppoe_on();
// Connects the profile the form names, after its save when it changed: the
// save's answer, for the windows to show (a result of -1 when nothing was
// saved or dialled for a refusal).
form_save connect_form(const form_values &form);
// True, with the user told how to start the dialer, when the windows have
// no helper to do the work.
bool refuse_without_helper();

// ---- the guard every handler runs its work in ----
// How a handler names itself in its diagnostics: in the line that refuses
// it while the helper is busy, and in the line that says what went wrong
// inside it (what went wrong between prefix and suffix).
struct handler_words {
    const char *who;                       // "connect_ppp()"
    const char *error_prefix;              // "connect_ppp():"
    const char *error_suffix = " .\n";
    // When set, running out of memory ends the dialer (status 255) after
    // this line, with the system's words for it and " !".
    const char *out_of_memory = nullptr;
};
// Whether the work waits for no earlier request of the helper: refuse, for
// a user's action that would start a second piece of work on top of the
// first; run, for what must happen whatever the helper does.
enum class while_busy { refuse, run };
// Runs the work of a GTK handler or timer. Refused while the helper is at
// work on an earlier request (a line on standard output names who asked):
// false, and nothing is done. Nothing the work throws gets through the
// toolkit's callback: its message goes to standard error in the handler's
// words.
bool run_handler(const handler_words &words, while_busy rule, const std::function<void()> &work);
void dis_connect();
// Ends the pppd of a failed attempt through the helper's hang-up (poff, or
// SIGTERM to the helper's own pppd), without counting as the user's
// hang-up: the failure stays told as one.
void end_attempt_pppd(const std::string &profile);

gboolean on_log_line(GIOChannel *channel, GIOCondition condition, gpointer data);
// The phrases of pppd's and its PPPoE plugin's messages that move the
// status on, in the order each line is tested for them.
std::vector<std::string_view> dial_step_phrases();
// The phrases of their messages that name why a link failed.
std::vector<std::string_view> failure_cause_phrases();

// Copies what a child wrote to the dialer's standard error.
void copy_to_stderr(const char *data, size_t size);
// Keeps a child's pipe read until the child closes it, so that the child can
// never block on a full pipe or die of a broken one. Takes ownership of fd:
// everything read from it is copied to standard error, and fd is closed once
// the other end is closed or fails.
void drain_to_stderr(int fd);
// ---- where pppd's messages are read ----
// The helper chooses where the profile's pppd is heard (the peer's own
// logfile, root's pppd's entries of the journal, or the dialer's own log),
// marks its end before it spawns pppd and starts the follower there; each
// line the follower writes is one of pppd's bare messages.
// Reads the follower the helper started (its output and error, which this
// takes over), in place of whatever was followed before. The helper alone
// ends it.
void follow_log(int out_fd, int err_fd);
// Stops reading the follower: its watch goes and its pipe is closed (the
// helper ends the follower itself when it starts the next one).
void stop_log_follower();

// ---- the dial attempt ----

void begin_attempt(const std::string &profile);
// The hang-up the user asked for (every dis_connect is one).
void note_hangup_asked();
// A message of pppd, from its log or its own output (from_stderr: its
// standard error, where it writes only errors): notes the cause it names.
void note_pppd_message(std::string_view message, bool from_stderr);
// The cause a message names, as shown to the user; empty when it names none.
std::string cause_of(std::string_view message);
// "remote IP address": the link is up.
void attempt_online();
// A step of the dial ("Connecting...", say) as the status; while pppd
// redials a link that was up, the status keeps saying that, with its cause.
void show_progress(const char *text);
// pppd redials a link that dropped: a link is held, though no PPPoE session
// is up meanwhile.
bool pppd_redials();
// "authentication succeeded": what the server said before is no cause.
void forget_cause();
// The link has ended ("Connection terminated." or pppd gone): a failure
// dialog, or the quiet end of a hang-up the user asked for, or, while the
// pppd of a link that was up lives on to redial it, "Reconnecting...". False
// when a failure dialog was open already (nothing more is done for that
// line).
bool report_link_end();
// pppd could not be spawned: a failure, with the spawn's error as reason.
void report_spawn_failure(const std::string &error);

// Watches the two output pipes of the pppd the helper started (taking them
// over): their bytes go on to standard error, its lines name causes, and
// their end tells whether pppd is gone.
void watch_pppd_outputs(int out_fd, int err_fd);
// Watches the attempt's pppd processes until none is left: their end is
// the end of the attempt's link unless it is online, and a dialog's
// moment while pppd redials.
void watch_pppd_end();
