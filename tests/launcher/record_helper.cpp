// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for corvane-helper at its fixed place in the sandbox. Records
// how it was started as "helper" (see record_state.h) with what kind of
// descriptor its descriptor 3 is, then answers each message on it with
// "helper PID got MESSAGE" until the other end is closed, as the helper
// ends when the windows close theirs (or after a minute without a word).
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "record_state.h"

namespace {

constexpr int socket_fd = 3;
constexpr int idle_ms = 60000;

void answer_until_closed()
{
    for (;;) {
        pollfd p{socket_fd, POLLIN, 0};
        if (poll(&p, 1, idle_ms) != 1)
            return;
        std::string message(4096, '\0');
        ssize_t n = recv(socket_fd, message.data(), message.size(), 0);
        if (n <= 0)
            return;
        message.resize(static_cast<size_t>(n));
        const std::string answer = "helper " + std::to_string(getpid()) + " got " + message;
        if (send(socket_fd, answer.data(), answer.size(), 0) < 0)
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string record = recording::process_state(argc, argv);
    record += "fd3 " + recording::socket_kind(socket_fd) + "\n";
    if (!recording::write_record("helper", record))
        return 1;
    answer_until_closed();
    return 0;
}
