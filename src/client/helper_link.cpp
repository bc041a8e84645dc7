// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' end of the socket pair to corvane-helper: every piece of
// work that needs root is a request there. The launcher starts the helper
// and hands its end over; a dialer started some other way (by root itself)
// starts its own helper the same way.
#include "corvane_paths.h"
#include "client/client.h"
#include "client/helper_link.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib-unix.h>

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

// A helper started by a user other than root could do none of root's work
// (pppd, the peer files, the secrets, the pid file): such a dialer, run
// without corvane-launch, has no helper, and says so once.
bool no_helper_said = false;

int helper_socket()
{
    if (helper_fd >= 0 && link_owner != getpid()) {
        close(helper_fd);
        helper_fd = -1;
    }
    if (helper_fd < 0)
        helper_fd = inherited_socket();
    if (helper_fd < 0 && geteuid() == 0)
        helper_fd = started_socket();
    if (helper_fd < 0 && !no_helper_said) {
        no_helper_said = true;
        fputs("corvane: no helper: start the dialer with corvane-launch .\n", stderr);
    }
    link_owner = getpid();
    return helper_fd;
}

// The helper answers its requests one by one, in the order they came: the
// Nth answer on the socket is the Nth request's. Requests sent and answers
// taken so far:
unsigned long sent = 0;
unsigned long taken = 0;

struct answer {
    std::optional<message> m;
    std::vector<int> fds;
};
// Answers taken by a waiter for a request sent before its own: a handler
// that ran while an earlier request was pending, waited for its own
// answer, and had to take the earlier one off the socket first.
std::map<unsigned long, answer> taken_early;

answer take_answer(int fd)
{
    answer a;
    a.m = receive_message(fd, a.fds);
    return a;
}

gboolean on_answer_ready(gint, GIOCondition, gpointer ready)
{
    *static_cast<bool *>(ready) = true;
    return G_SOURCE_REMOVE;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// The answer to request number TICKET. Called from a handler of the main
// loop, the wait runs that loop meanwhile, so the windows go on painting
// and answering while the helper works; before the loop runs and after it
// has ended (start-up, the exit clean-up) it waits as a plain read.
answer await_answer(int fd, unsigned long ticket)
{
    bool in_loop = g_main_depth() > 0;
    while (true) {
        auto early = taken_early.find(ticket);
        if (early != taken_early.end()) {
            answer a;
            a.m.swap(early->second.m);
            a.fds.swap(early->second.fds);
            taken_early.erase(early);
            return a;
        }
        if (!in_loop || readable(fd)) {
            answer a = take_answer(fd);
            unsigned long number = taken++;
            if (number == ticket)
                return a;
            taken_early.emplace(number, std::move(a));
            continue;
        }
        bool ready = false;
        guint watch = g_unix_fd_add(fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_answer_ready, &ready);
        // A handler run meanwhile may take this answer itself (it waits for
        // a later one): then the watch is left with nothing to report.
        while (!ready && taken_early.find(ticket) == taken_early.end())
            g_main_context_iteration(nullptr, TRUE);
        if (!ready)
            g_source_remove(watch);
    }
}

} // namespace

void link_helper()
{
    helper_socket();
}

std::optional<message> exchange_with_helper(const message &request, std::vector<int> &fds)
{
    fds.clear();
    int fd = helper_socket();
    if (fd < 0)
        return std::nullopt;
    // The helper writes its diagnostics and its children's onto this
    // process's own standard output and error, as they are at this moment:
    // what is buffered here goes first, so the lines keep their order.
    fflush(stdout);
    fflush(stderr);
    if (!send_message(fd, request, {STDOUT_FILENO, STDERR_FILENO})) {
        fprintf(stderr, "corvane: the helper cannot be asked:%s .\n", strerror(errno));
        return std::nullopt;
    }
    answer taken = await_answer(fd, sent++);
    fds = std::move(taken.fds);
    if (!taken.m || taken.m->kind > static_cast<std::uint8_t>(reply_status::refused)) {
        fprintf(stderr, "corvane: the helper did not answer .\n");
        for (int f : fds)
            close(f);
        fds.clear();
        return std::nullopt;
    }
    return taken.m;
}

bool helper_reachable()
{
    return helper_socket() >= 0;
}

bool helper_busy()
{
    return taken < sent;
}

unsigned long helper_requests_sent()
{
    return sent;
}
