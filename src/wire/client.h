// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' link to the root helper: every piece of work that needs root
// is a request there.
#pragma once

#include <string>
#include <vector>

#include "wire/wire.h"

struct helper_reply {
    bool answered = false;   // false: no helper, or it did not answer
    bool done = false;       // false once answered: refused, field(0) says why
    std::vector<std::string> fields;
    std::vector<int> fds;    // owned by the caller
    std::string field(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
};
// Sets the link to corvane-helper up (the launcher's, or a helper started
// here) without asking anything: a helper started now loads while GTK does.
void link_helper();
// Asks corvane-helper for a piece of work that needs root, and waits for its
// answer; starts a helper first when this process has none yet.
helper_reply ask_helper(request_kind kind, std::vector<std::string> fields = {});
// Runs one of the helper scripts through the helper (mode 0 waits for it,
// mode 1 does not); the runner's answer, -1 when it was refused.
int run_script(std::vector<std::string> args, int mode);
