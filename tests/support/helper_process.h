// SPDX-License-Identifier: GPL-2.0-or-later
// The installed corvane-helper as the windows (or an attacker) meet it: a
// child of the test on the other end of a socket pair of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/messages.h"
#include "wire/wire.h"

// A typed answer of the helper: the request's reply when it was done, the
// refusal when it was refused; neither when no answer came.
template <class Reply>
struct helper_said {
    std::optional<Reply> reply;
    std::optional<refused_reply> refused;
    std::vector<int> fds;   // closed by the test
    bool done() const { return reply.has_value(); }
    refusal why() const { return refused ? refused->why : refusal::none; }
};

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
    // A request by its type, its answer decoded into the request's reply;
    // with keep_fds, the descriptors beside it are the caller's to close.
    template <class Request>
    helper_said<typename reply_of<Request>::type> ask(const Request &request, std::vector<int> fds = {1, 2},
                                                      bool keep_fds = false)
    {
        if (!send_message(fd_, encode(request), fds))
            return {};
        std::vector<int> got;
        return said<typename reply_of<Request>::type>(reply(got), got, keep_fds);
    }
    // The typed answer of the message a request's own reply came in.
    template <class Reply>
    static helper_said<Reply> said(const std::optional<message> &m, std::vector<int> &fds, bool keep_fds)
    {
        helper_said<Reply> s;
        Reply reply;
        refused_reply refused;
        if (m && decode(*m, reply))
            s.reply = std::move(reply);
        else if (m && decode(*m, refused))
            s.refused = std::move(refused);
        if (keep_fds)
            s.fds = std::move(fds);
        else
            close_all(fds);
        return s;
    }
    static void close_all(std::vector<int> &fds);
    // The same, with the descriptors beside the reply handed to the caller.
    std::optional<message> reply(std::vector<int> &fds, int timeout_ms = 60000);

private:
    int fd_ = -1;
    int pid_ = -1;
};
