// SPDX-License-Identifier: GPL-2.0-or-later
// The socket under the windows' client (client.h): only the client sends on
// it.
#pragma once

#include <optional>
#include <vector>

#include "wire/wire.h"

// Sends the request with this process's standard output and error beside
// it and waits for the answer (running the main loop meanwhile when called
// from one of its handlers); none (said on standard error) when there is
// no helper or no answer came. The descriptors beside the answer go to fds.
std::optional<message> exchange_with_helper(const message &request, std::vector<int> &fds);
// The requests sent on the socket so far.
unsigned long helper_requests_sent();
