// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for the dialer's windows beside a launcher under test. Records
// how it was started as "run" (see record_state.h) and, when its
// environment names an end of a socket pair to the helper, what kind of
// descriptor that is and what the helper answers to "windows PID".
// While /tmp/launcher-record/hold exists it waits (at most a minute)
// before recording, so a test can see whether the launcher waited for it.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "record_state.h"

namespace {

// How long the helper is given to answer: generous on a loaded machine.
constexpr int answer_ms = 60000;

std::string helper_answer(int fd)
{
    const std::string hello = "windows " + std::to_string(getpid());
    if (send(fd, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size()))
        return std::string("none: send: ") + strerror(errno);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, answer_ms) != 1)
        return "none: no answer within 60 s";
    std::string answer(4096, '\0');
    ssize_t n = recv(fd, answer.data(), answer.size(), 0);
    if (n <= 0)
        return n == 0 ? "none: the helper closed its end" : std::string("none: recv: ") + strerror(errno);
    answer.resize(static_cast<size_t>(n));
    return answer;
}

std::string helper_lines()
{
    const char *value = getenv("CORVANE_HELPER_FD");
    if (value == nullptr)
        return "helper_fd none\n";
    std::string out = std::string("helper_fd ") + value + "\n";
    char *end = nullptr;
    long fd = strtol(value, &end, 10);
    if (*value == '\0' || *end != '\0' || fd < 0 || fd > 1000000)
        return out + "helper_socket not a number\n";
    out += "helper_socket " + recording::socket_kind(static_cast<int>(fd)) + "\n";
    return out + "helper_answer " + helper_answer(static_cast<int>(fd)) + "\n";
}

} // namespace

int main(int argc, char **argv)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access((recording::dir + "/hold").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The state first: talking to the helper opens no descriptor, the
    // record's own file does.
    std::string record = recording::process_state(argc, argv);
    record += helper_lines();
    return recording::write_record("run", record) ? 0 : 1;
}
