// SPDX-License-Identifier: GPL-2.0-or-later
// The installed corvane-helper as the windows (or an attacker) meet it: a
// child of the test on the other end of a socket pair of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/wire.h"

class helper_process {
public:
    helper_process();
    ~helper_process();
    helper_process(const helper_process &) = delete;
    helper_process &operator=(const helper_process &) = delete;

    int fd() const { return fd_; }
    int pid() const { return pid_; }
    void hang_up_socket();

    // Sends raw bytes with descriptors beside them (by default the standard
    // output and error, as the windows do) and answers the reply; none when
    // none came within the generous limit, or it was malformed.
    std::optional<message> ask_raw(const std::string &bytes, std::vector<int> fds = {1, 2});
    std::optional<message> ask(std::uint8_t kind, std::vector<std::string> fields,
                               std::vector<int> fds = {1, 2});
    std::optional<message> reply(int timeout_ms = 60000);
    // The same, with the descriptors beside the reply handed to the caller.
    std::optional<message> reply(std::vector<int> &fds, int timeout_ms = 60000);

private:
    int fd_ = -1;
    int pid_ = -1;
};
