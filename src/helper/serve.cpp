// SPDX-License-Identifier: GPL-2.0-or-later
// The helper's run: a clean process state, then one request after the
// other from the windows until their end of the socket closes, the claim
// released as soon as the windows that made it end.
#include "helper/helper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/root_environment.h"
#include "wire/wire.h"

namespace {

// Nothing the starter had open is ours but the socket and the standard
// descriptors; the windows hand over their own output with each request.
void close_inherited()
{
    // One call for every descriptor above the socket, however high: closing
    // them one by one up to the limit costs tens of thousands of calls at
    // every start.
    if (close_range(HELPER_SOCKET_FD + 1, ~0u, 0) != 0) {
        long limit = sysconf(_SC_OPEN_MAX);
        for (long fd = HELPER_SOCKET_FD + 1; fd < limit; ++fd)
            close(static_cast<int>(fd));
    }
    int null = open(NULL_DEVICE, O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        close(null);
    }
}

// Children run with a fixed PATH and the caller's language only: whatever
// else the environment says would steer programs that run as root.
void clean_environment()
{
    std::vector<std::string> kept = root_environment(environ);
    clearenv();
    for (const auto &k : kept) {
        size_t eq = k.find('=');
        setenv(k.substr(0, eq).c_str(), k.substr(eq + 1).c_str(), 1);
    }
}

// The windows' standard output and error for this request.
bool adopt_output(std::vector<int> &fds)
{
    bool ok = fds.size() == 2;
    if (ok) {
        fflush(stdout);
        fflush(stderr);
        ok = dup2(fds[0], STDOUT_FILENO) == STDOUT_FILENO && dup2(fds[1], STDERR_FILENO) == STDERR_FILENO;
    }
    for (int fd : fds)
        close(fd);
    fds.clear();
    return ok;
}

// After a request, output goes nowhere until the next one brings its own:
// the windows may have closed or moved theirs meanwhile.
void drop_output()
{
    fflush(stdout);
    fflush(stderr);
    int null = open(NULL_DEVICE, O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    close(null);
}

// The helper's memory holds the passwords it handled: no core of it is
// written, and no process may read it, not even one of root's without
// CAP_SYS_PTRACE. A core_pattern that pipes to a program ignores the soft
// limit, so the hard one is 0 as well.
bool keep_memory_private()
{
    const rlimit none{0, 0};
    return prctl(PR_SET_DUMPABLE, 0) == 0 && setrlimit(RLIMIT_CORE, &none) == 0;
}

// Waits until a request comes (or the socket closes). The windows holding
// the claim may end meanwhile, while a child of theirs keeps the socket:
// the claim is released then, request or none. A link root's pppd brings
// up meanwhile is seen as its pid file is written: its session is counted
// later, when it may be gone.
void await_request()
{
    for (;;) {
        pollfd ready[3] = {{HELPER_SOCKET_FD, POLLIN, 0}, {claim_pidfd(), POLLIN, 0},
                           {root_links_watch(), POLLIN, 0}};
        int n = poll(ready, 3, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // A pidfd reports the end of its process as input, or as a hang-up
        // once it has been reaped.
        if (n > 0 && (ready[1].revents & (POLLIN | POLLHUP)) != 0)
            claiming_windows_ended();
        if (n > 0 && (ready[2].revents & POLLIN) != 0)
            root_links_changed();
        if (n < 0 || ready[0].revents != 0)
            return;
    }
}

// Nothing thrown may end the helper with work half done and no answer.
helper_answer serve_checked(const message &request)
{
    try {
        return serve_request(request);
    } catch (const std::exception &e) {
        fprintf(stderr, "corvane-helper: %s .\n", e.what());
        return refused(refusal::out_of_resources);
    }
}

} // namespace

int helper_main()
{
    if (!keep_memory_private())
        return 1;
    close_inherited();
    // No program the helper runs holds the windows' socket.
    if (fcntl(HELPER_SOCKET_FD, F_SETFD, FD_CLOEXEC) != 0)
        return 1;
    // Every file the helper creates gets the same mode all session long;
    // those that must be private ask for it themselves.
    umask(022);
    if (chdir("/") != 0)
        return 1;
    clean_environment();
    // The helper reaps its own children: their exit statuses are read, and
    // an id stays ours until it has been reaped.
    signal(SIGCHLD, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);

    for (;;) {
        std::vector<int> fds;
        bool gone = false;
        await_request();
        auto request = receive_message(HELPER_SOCKET_FD, fds, &gone);
        reap_children();
        if (gone)
            break;
        helper_answer answer;
        if (!request)
            answer = refused(refusal::malformed);
        else if (!adopt_output(fds))
            answer = refused(refusal::bad_descriptors);
        else
            answer = serve_checked(*request);
        drop_output();
        send_message(HELPER_SOCKET_FD, answer.reply, answer.fds);
        for (int fd : answer.fds)
            close(fd);
    }
    windows_gone();
    return 0;
}
