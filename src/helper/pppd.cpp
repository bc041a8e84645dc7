// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing the PPP link up with pppd and down with poff (or SIGTERM to the
// pppd this helper started), and the online test on the kernel's table.
#include "helper/helper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

// The pppds the last hang-up asked to end, and their profile: the next
// connect of that profile waits for them.
std::vector<int> hung_up;
std::string hung_up_profile;

// The time a pppd is given to end its link after poff.
constexpr int PPPD_END_MS = 10000;
constexpr int PPPD_POLL_MS = 50;

bool any_left(const std::vector<int> &before, const std::string &profile)
{
    for (int pid : pppd_call_pids(profile))
        if (std::find(before.begin(), before.end(), pid) != before.end())
            return true;
    return false;
}

} // namespace

int start_pppd(const std::string &profile, const std::vector<std::string> &options,
               std::vector<int> &fds, std::string &error)
{
    // The daemon pppd detaches into stays the helper's child, known by
    // that fact alone, whatever other processes call themselves.
    reap_orphans();
    std::vector<std::string> args = {PPPD_PROGRAM, "call", profile};
    args.insert(args.end(), options.begin(), options.end());
    int pid = start_child(std::move(args), nullptr, child_role::pppd, &fds, error);
    if (pid > 0)
        note_pppd_started();
    return pid;
}

void end_previous_pppd()
{
    if (live_children(child_role::pppd).empty())
        return;
    g_print("connect: ending the pppd this session started before, one pppd per session .\n");
    // A first process ended just as it forked leaves its daemon to the
    // helper at its end: that daemon is found at the next look and ended too.
    for (int round = 0; round < 3 && !live_children(child_role::pppd).empty(); ++round)
        end_children(child_role::pppd, PPPD_END_MS);
}

void wait_hung_up_pppd(const std::string &profile)
{
    if (profile != hung_up_profile)
        return;
    std::vector<int> running = std::move(hung_up);
    hung_up.clear();
    hung_up_profile.clear();
    // Asked by command line, not by id alone: an ended pppd that no one has
    // reaped yet still has its id, but no command line.
    for (int waited = 0; waited < PPPD_END_MS && any_left(running, profile); waited += PPPD_POLL_MS)
        g_usleep(PPPD_POLL_MS * 1000);
    if (any_left(running, profile))
        g_print("connect_ppp(): the pppd hung up has not ended yet .\n");
}

int run_poff(const std::string &profile)
{
    return exec_args({POFF_PROGRAM, profile}, 0);
}

void hang_up(const std::string &profile)
{
    hung_up = pppd_call_pids(profile);
    hung_up_profile = profile;
    if (access(POFF_PROGRAM, X_OK) == 0) {
        g_print("dis_connect:adslname -> %s\n", profile.c_str());
        g_print("EXEC /usr/bin/poff %s\n", profile.c_str());
        g_print("dis_connect:my_exec(): return %d \n", run_poff(profile));
        run_poff(profile);
        return;
    }
    terminate_pppd(any_pppoe_session());
}

void terminate_pppd(int session_on)
{
    if (session_on != 1)
        return;
    // Only our own children: an id that is no longer one may be anyone's.
    for (pid_t pid : live_children(child_role::pppd)) {
        g_print("Try to kill pppd pid = %d.\n", pid);
        if (!signal_child(pid, SIGTERM))
            fprintf(stderr, "dis_connect():kill():%s .\n", g_strerror(errno));
    }
}

int any_pppoe_session()
{
    return pppoe_table_lists_session(PPPOE_TABLE_FILE);
}
