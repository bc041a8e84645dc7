// SPDX-License-Identifier: GPL-2.0-or-later
// corvane_soak: what the dialer keeps after a long life, with the time sped
// up. The two-second tick is called directly, ten thousand times (5.5 hours
// of ticks), and a hundred thousand log lines go through a real tail and
// the log watcher; the heap in use and the resident size are compared with
// those after a warm-up of the same work, and again after a second round.
//
//   corvane_soak [--quick] FIGURES
#include <malloc.h>
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "app/app.h"
#include "connection/connection.h"
#include "perf.h"
#include "stats/stats.h"
#include "ui/ui.h"
#include "client/settings.h"
#include "ui/widgets.h"

namespace {

const std::string DEV_FILE = "/tmp/bench/soak-dev";
// pppd's own log, as the helper has pppd write it: bare messages only.
const std::string PPPD_LOG = "/tmp/bench/soak-pppd.log";
std::string last_print;
size_t prints = 0;

void count_print(const gchar *text)
{
    ++prints;
    last_print = text;
}

void write_dev_file(bool online)
{
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
        "drop fifo colls carrier compressed\n"
        "    lo: 1000 10 0 0 0 0 0 0 1000 10 0 0 0 0 0 0\n"
        "  eth0: 123456789 98765 0 0 0 0 0 0 23456789 8765 0 0 0 0 0 0\n";
    if (online)
        text += "  ppp0: 3456789 4321 0 0 0 0 0 0 456789 321 0 0 0 0 0 0\n";
    FILE *f = fopen(DEV_FILE.c_str(), "w");
    if (!f)
        fail("cannot write " + DEV_FILE);
    fputs(text.c_str(), f);
    fclose(f);
}

void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// The tick as its timer calls it; the link goes down for one tick in a
// thousand, so the session report runs too.
void ticks(int count)
{
    for (int i = 0; i < count; ++i) {
        bool online = i % 1000 != 999;
        if (!online || i % 1000 == 0)
            write_dev_file(online);
        update_netstatus(netstatus_label);
        pump();
    }
}

// pppd's own log as pppd with "debug" writes it: LCP echo lines, a phase
// line now and then, and a marker that ends each batch.
void log_lines(int count, int log_fd)
{
    static const char *const phases[] = {"Using interface ppp0", "PAP authentication succeeded",
                                         "replacing old default route to eth0 [192.168.77.1]",
                                         "remote IP address 10.0.0.1", "LCP echo request"};
    static int serial = 0;
    const int batch = 1000;
    for (int done = 0; done < count; done += batch) {
        std::string text;
        for (int i = 0; i < batch; ++i) {
            text += "rcvd [LCP EchoRep id=0x" + std::to_string(++serial) + " magic=0x5e1c2f3d]\n";
            if (i % 100 == 50)
                text += std::string(phases[serial % 5]) + "\n";
        }
        std::string marker = "batch " + std::to_string(serial);
        text += marker + "\n";
        if (write(log_fd, text.data(), text.size()) != ssize_t(text.size()))
            fail("cannot write the log");
        await("the watcher to handle a batch of log lines", 60000, [&] {
            pump();
            return last_print.find(marker) != std::string::npos;
        });
    }
}

long heap_in_use()
{
    return long(mallinfo2().uordblks);
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = argc == 3 && strcmp(argv[1], "--quick") == 0;
    if (argc != 2 && !quick) {
        fprintf(stderr, "usage: corvane_soak [--quick] FIGURES\n");
        return 2;
    }
    std::string figures_file = argv[argc - 1];
    signal(SIGCHLD, SIG_IGN);
    gtk_init(&argc, &argv);
    hook_up_views();
    ppp_conf.dev_file = DEV_FILE;
    main_window = create_main_window();
    status_icon = gtk_status_icon_new_from_stock("gtk-refresh");
    status_window = create_status_window();
    gtk_widget_show(status_window);
    g_set_print_handler(count_print);

    // The watcher reads a tail of this process's own, as it reads the one
    // the helper starts at a connect; the helper is not what is measured.
    int made = open(PPPD_LOG.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (made < 0)
        fail("cannot make pppd's log");
    close(made);
    child tail = start_child({"/usr/bin/tail", "-s1", "-n0", "-F", PPPD_LOG}, true);
    int no_errors = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (tail.pid < 0 || no_errors < 0)
        fail("cannot start tail on pppd's log");
    follow_log(tail.out_fd, no_errors);
    tail.out_fd = -1;   // the watcher's now
    await("the watcher's tail to follow the log", 30000, [&] {
        pump();
        return follows_to_end(tail.pid, PPPD_LOG);
    });
    int log_fd = open(PPPD_LOG.c_str(), O_WRONLY | O_APPEND);
    if (log_fd < 0)
        fail("cannot open pppd's log");

    const int tick_count = quick ? 20 : 10000, line_count = quick ? 2000 : 100000;
    ticks(quick ? 10 : 1000);
    log_lines(quick ? 1000 : 10000, log_fd);
    long heap0 = heap_in_use(), rss0 = rss_kib(getpid());
    ticks(tick_count);
    long heap_ticked = heap_in_use();
    log_lines(line_count, log_fd);
    long heap1 = heap_in_use(), rss1 = rss_kib(getpid());
    // The same work once more: what grew in the first round and not in
    // the second was a cache filling up, not a leak.
    ticks(tick_count);
    log_lines(line_count, log_fd);
    long heap2 = heap_in_use(), rss2 = rss_kib(getpid());

    std::string what = std::to_string(tick_count) + " ticks and " + std::to_string(line_count) +
                       " log lines";
    record(figures_file, {"growth of the heap in use after " + what, "KiB",
                          (heap1 - heap0) / 1024.0, NAN, "", "max<=64"});
    record(figures_file, {"  of which in the ticks", "KiB", (heap_ticked - heap0) / 1024.0, NAN, "",
                          "none"});
    record(figures_file, {"growth of the resident size after " + what, "KiB", double(rss1 - rss0),
                          NAN, "", "max<=64"});
    record(figures_file, {"  in a second round of the same, heap", "KiB", (heap2 - heap1) / 1024.0,
                          NAN, "", "none"});
    record(figures_file, {"  in a second round of the same, resident", "KiB", double(rss2 - rss1),
                          NAN, "", "none"});
    stop_log_follower();
    stop_child(tail);
    return 0;
}
