// SPDX-License-Identifier: GPL-2.0-or-later
// Stands in for a running pppd in the poff test: started with pppd's name
// and arguments, it waits until a signal ends it, as pppd would on SIGTERM.
#include <csignal>
#include <initializer_list>

#include <unistd.h>

int main()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2})
        signal(sig, SIG_DFL);
    for (;;)
        pause();
}
