// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/app_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/support.h"

namespace {
bool forked_child = false;
}

// A child forked from a test process carries the memory of threads it does
// not have (GLib's and Pango's workers, the toolkit's): its leak check at
// exit could only report those, and would print into the output the test
// reads. The test process's own check still runs at its end.
extern "C" int __lsan_is_turned_off()
{
    return forked_child ? 1 : 0;
}

child_result run_in_child(const std::function<int()> &body)
{
    // A child that asks the helper anything starts a helper of its own,
    // which ends with the child's socket and then removes the pid file the
    // child claimed: that end belongs to the child's run, or it would land
    // in whatever the caller does next.
    const std::vector<int> helpers_before = sandbox_processes("corvane-helper");
    char out_name[] = "/tmp/child-out.XXXXXX";
    char err_name[] = "/tmp/child-err.XXXXXX";
    int out = mkstemp(out_name);
    int err = mkstemp(err_name);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        forked_child = true;
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        exit(body());
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    wait_until([&] {
        for (int helper : sandbox_processes("corvane-helper"))
            if (std::find(helpers_before.begin(), helpers_before.end(), helper) == helpers_before.end())
                return false;
        return true;
    });
    child_result result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
                        read_file(out_name), read_file(err_name)};
    unlink(out_name);
    unlink(err_name);
    return result;
}

char process_state(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the command name, which is in parentheses.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    return stat[close + 2];
}
