// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' end of the socket pair to corvane-helper: every piece of
// work that needs root is a request there. The launcher starts the helper
// and hands its end over; a dialer started some other way (by root itself)
// starts its own helper the same way.
#include "wire/client.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int helper_fd = -1;
// The process that set the link up: a forked child is another dialer to the
// helper, which writes the pid file for its peer, so it gets a link of its own.
pid_t link_owner = 0;

// The descriptor the launcher named, when it is a socket of ours.
int inherited_socket()
{
    const char *text = getenv(HELPER_FD_VARIABLE);
    if (text == nullptr)
        return -1;
    char *end = nullptr;
    long fd = std::strtol(text, &end, 10);
    unsetenv(HELPER_FD_VARIABLE);
    struct stat st;
    if (end == text || *end != '\0' || fd < 3 || fd > 1024 || fstat(int(fd), &st) != 0 ||
        !S_ISSOCK(st.st_mode))
        return -1;
    fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    return int(fd);
}

// Forks and executes the installed helper on the other end of a new pair.
int started_socket()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        fprintf(stderr, "corvane: socketpair():%s .\n", strerror(errno));
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copy: only that end crosses the exec.
        if (dup2(pair[1], HELPER_SOCKET_FD) == HELPER_SOCKET_FD) {
            char name[] = "corvane-helper";
            char *argv[] = {name, nullptr};
            execv(HELPER_PATH, argv);
        }
        fprintf(stderr, "execv() %s:%s .\n", HELPER_PATH, strerror(errno));
        _exit(127);
    }
    close(pair[1]);
    if (pid < 0) {
        fprintf(stderr, "corvane: fork():%s .\n", strerror(errno));
        close(pair[0]);
        return -1;
    }
    return pair[0];
}

int helper_socket()
{
    if (helper_fd >= 0 && link_owner != getpid()) {
        close(helper_fd);
        helper_fd = -1;
    }
    if (helper_fd < 0)
        helper_fd = inherited_socket();
    if (helper_fd < 0)
        helper_fd = started_socket();
    link_owner = getpid();
    return helper_fd;
}

} // namespace

void link_helper()
{
    helper_socket();
}

helper_reply ask_helper(request_kind kind, std::vector<std::string> fields)
{
    helper_reply reply;
    int fd = helper_socket();
    if (fd < 0)
        return reply;
    // The helper writes its diagnostics and its children's onto this
    // process's own standard output and error, as they are at this moment:
    // what is buffered here goes first, so the lines keep their order.
    fflush(stdout);
    fflush(stderr);
    if (!send_message(fd, {static_cast<std::uint8_t>(kind), std::move(fields)},
                      {STDOUT_FILENO, STDERR_FILENO})) {
        fprintf(stderr, "corvane: the helper cannot be asked:%s .\n", strerror(errno));
        return reply;
    }
    std::vector<int> fds;
    auto answer = receive_message(fd, fds);
    if (!answer || answer->kind > static_cast<std::uint8_t>(reply_status::refused)) {
        fprintf(stderr, "corvane: the helper did not answer .\n");
        for (int f : fds)
            close(f);
        return reply;
    }
    reply.answered = true;
    reply.done = answer->kind == static_cast<std::uint8_t>(reply_status::done);
    reply.fields = std::move(answer->fields);
    reply.fds = std::move(fds);
    return reply;
}


int run_script(std::vector<std::string> args, int mode)
{
    args.push_back(mode == 0 ? "wait" : "nowait");
    helper_reply reply = ask_helper(request_kind::run_script, std::move(args));
    if (!reply.done)
        return -1;
    try {
        return std::stoi(reply.field(0));
    } catch (const std::exception &) {
        return -1;
    }
}
