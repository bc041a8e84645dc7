// Bringing the PPP link up with pppd and down with poff (or SIGTERM to the
// pppd this helper started), and the online test on the kernel's table.
#include "helper/helper.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include <glib.h>

#include "wire/resources.h"

namespace {

// The last pppd this helper started; 0 until the first.
int pppd_pid = 0;

} // namespace

int start_pppd(const std::string &profile, std::vector<int> &fds, std::string &error)
{
    int pid = spawn_with_pipes({PPPD_PROGRAM, "call", profile}, fds, error);
    if (pid > 0)
        pppd_pid = pid;
    return pid;
}

int run_poff(const std::string &profile)
{
    return exec_args({POFF_PROGRAM, profile}, 0);
}

void hang_up(const std::string &profile)
{
    if (access(POFF_PROGRAM, X_OK) == 0) {
        g_print("dis_connect:adslname -> %s\n", profile.c_str());
        g_print("EXEC /usr/bin/poff %s\n", profile.c_str());
        g_print("dis_connect:my_exec(): return %d \n", run_poff(profile));
        run_poff(profile);
        return;
    }
    terminate_pppd(pppd_pid, any_pppoe_session());
}

void terminate_pppd(int pid, int session_on)
{
    if (session_on == 1 && pid > 5) {
        g_print("Try to kill pppd pid = %d.\n", pid);
        if (kill(pid, SIGTERM) != 0)
            fprintf(stderr, "dis_connect():kill():%s .\n", g_strerror(errno));
    }
}

int any_pppoe_session()
{
    return pppoe_table_lists_session(PPPOE_TABLE_FILE);
}
