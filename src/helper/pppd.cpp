// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing the PPP link up with pppd and down with poff (or SIGTERM to the
// pppd this helper started), and the online test on the kernel's table.
#include "helper/helper.h"
#include "helper/session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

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
    run_result run = run_program({.args = std::move(args), .mode = run_mode::start,
                                  .role = child_role::pppd, .output = &fds,
                                  .trace = run_trace::quiet});
    if (run.how != run_result::state::started) {
        error = run.error;
        return -1;
    }
    note_pppd_started();
    return run.pid;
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
    helper_session &session = this_session();
    if (profile != session.hung_up_profile)
        return;
    std::vector<int> running = std::move(session.hung_up);
    session.hung_up.clear();
    session.hung_up_profile.clear();
    // Asked by command line, not by id alone: an ended pppd that no one has
    // reaped yet still has its id, but no command line.
    for (int waited = 0; waited < PPPD_END_MS && any_left(running, profile); waited += PPPD_POLL_MS)
        g_usleep(PPPD_POLL_MS * 1000);
    if (any_left(running, profile))
        g_print("connect_ppp(): the pppd hung up has not ended yet .\n");
}

int run_poff(const std::string &profile)
{
    return run_program({.args = {POFF_PROGRAM, profile}}).answer();
}

void hang_up(const std::string &profile)
{
    this_session().hung_up = pppd_call_pids(profile);
    this_session().hung_up_profile = profile;
    if (access(POFF_PROGRAM, X_OK) == 0) {
        g_print("dis_connect:adslname -> %s\n", profile.c_str());
        g_print("EXEC /usr/bin/poff %s\n", profile.c_str());
        g_print("dis_connect:my_exec(): return %d \n", run_poff(profile));
        run_poff(profile);
        return;
    }
    terminate_pppd(any_pppoe_session());
}

void terminate_pppd(pppoe_session session)
{
    if (session != pppoe_session::up)
        return;
    // Only our own children: an id that is no longer one may be anyone's.
    for (pid_t pid : live_children(child_role::pppd)) {
        g_print("Try to kill pppd pid = %d.\n", pid);
        if (!signal_child(pid, SIGTERM))
            fprintf(stderr, "dis_connect():kill():%s .\n", g_strerror(errno));
    }
}

pppoe_session any_pppoe_session()
{
    return pppoe_table_lists_session(PPPOE_TABLE_FILE) == 1 ? pppoe_session::up
                                                              : pppoe_session::none;
}
