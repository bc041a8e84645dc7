// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' one client of corvane-helper: a function per request, each
// answering the request's typed reply. Nothing else in the windows' wing
// knows how a message is laid out. Compiled into the windows alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wire/messages.h"
#include "common/resources.h"

// How the helper answered a request.
template <class Reply>
struct helper_result {
    bool answered = false;        // false: no helper, or no answer it could read
    std::optional<Reply> reply;   // the work's answer, when it was done
    refused_reply refused;        // why, when it was answered and refused
    std::vector<unique_fd> fds;   // what travelled beside the answer
    bool done() const { return reply.has_value(); }
};

// Sets the link to corvane-helper up (the launcher's, or a helper started
// here) without asking anything: a helper started now loads while GTK does.
void link_helper();

// Each asks the helper and waits for its answer; a helper is started first
// when this process has none yet. Asked from a handler of the main loop,
// the loop runs on while the helper works: other handlers (the log, the
// tick, the user's clicks) run meanwhile.
helper_result<list_profiles_reply> helper_list_profiles();
helper_result<load_profile_reply> helper_load_profile(const std::string &profile);
helper_result<save_form_reply> helper_save_form(const save_form_request &form);
helper_result<done_reply> helper_delete_profile(const std::string &profile);
helper_result<done_reply> helper_hang_up(const std::string &profile);
// pppd's output and error, then the follower's, come in fds.
helper_result<connect_reply> helper_connect(const std::string &profile);
helper_result<script_reply> helper_run_script(const script_run &run, bool wait);
helper_result<claim_pid_file_reply> helper_claim_pid_file();
helper_result<done_reply> helper_shut_down(const std::optional<std::string> &profile);
helper_result<done_reply> helper_prepare_log();

// False for windows that have no helper: run without corvane-launch by a
// user other than root. Nothing they ask is then done.
bool helper_reachable();

// True while a request waits for its answer: what the user asks then would
// start a second piece of work on top of the first.
bool helper_busy();

// The refusal in the user's language: the code's text, or for a pppd that
// could not be started the system's words.
std::string refusal_words(const refused_reply &refused);
// Why a save stopped at a file, in the user's language where the
// catalogue has it.
std::string unsaved_words(const unsaved_reason &reason);
