// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/helper_process.h"

#include <chrono>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvane_paths.h"

// Starts a helper process on one end of a socket pair and talks to it over the other. ask()
// encodes a request, ask_raw() sends bytes as they are, and both wait in reply() for one answer.
// Closing the test's end tells the helper to finish, which the destructor relies on. The child's
// copy made by dup2() survives the exec, while the original ends close there, so the helper holds
// no copy of the test's end.
helper_process::helper_process()
{
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pair[1], HELPER_SOCKET_FD);
        execl(HELPER_PATH, "corvane-helper", nullptr);
        _exit(127);
    }
    close(pair[1]);
    fd_ = pair[0];
}

helper_process::~helper_process()
{
    if (fd_ >= 0)
        close(fd_);
    // A helper stuck in its work (it must never be) is not waited for
    // forever: the failure has been reported already.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Zero means the helper still runs, so it is polled every 10 ms; its pid or an error ends the
    // loop.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the helper did not end with its socket";
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        usleep(10000);
    }
}

void helper_process::hang_up_socket()
{
    close(fd_);
    // The -1 keeps the destructor from closing the same number again, which might by then be
    // another file.
    fd_ = -1;
}

std::optional<message> helper_process::ask_raw(const std::string &bytes, std::vector<int> fds)
{
    if (!send_bytes(fd_, bytes, fds))
        return std::nullopt;
    return reply();
}

std::optional<message> helper_process::ask(std::uint8_t kind, std::vector<std::string> fields,
                                           std::vector<int> fds)
{
    return ask_raw(encode_message({kind, std::move(fields)}), std::move(fds));
}

std::optional<message> helper_process::reply(int timeout_ms)
{
    // Descriptors that came with the answer are closed here, as this caller has no way to receive
    // them.
    std::vector<int> got;
    auto m = reply(got, timeout_ms);
    for (int f : got)
        close(f);
    return m;
}

std::optional<message> helper_process::reply(std::vector<int> &fds, int timeout_ms)
{
    pollfd ready{fd_, POLLIN, 0};
    // A timeout gives 0 and an error -1. A helper that hangs up also makes poll() return 1, so
    // that case goes on to receive_message().
    if (poll(&ready, 1, timeout_ms) != 1) {
        ADD_FAILURE() << "no answer from the helper within " << timeout_ms << " ms";
        return std::nullopt;
    }
    return receive_message(fd_, fds);
}

void helper_process::close_all(std::vector<int> &fds)
{
    for (int f : fds)
        close(f);
    // Emptied so that a second call does not close the same numbers again.
    fds.clear();
}
