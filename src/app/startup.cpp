// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, the start keyword, the single-instance pid file and the exit
// clean-up of the dialer.
#include "app/app.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <libintl.h>

#include "app/pid_file_owned.h"
#include "corvane_paths.h"
#include "connection/connection.h"
#include "profiles/profiles.h"
#include "ui/ui.h"
#include "client/client.h"
#include "common/resources.h"
#include "client/settings.h"

const char *const start_options[] = {"hide", "on", "off", "help", nullptr};

namespace {

// True in the dialer whose process id the pid file holds.
bool pid_file_owned = false;

// The keyword the dialer was started with (-1: none).
int start_keyword = -1;

enum { keyword_hide = 0, keyword_on = 1, keyword_off = 2, keyword_help = 3 };

void run_start_action(int keyword)
{
    switch (keyword) {
    case keyword_on:
        connect_ppp(nullptr, nullptr);
        break;
    case keyword_off:
        dis_connect();
        show_main_window();
        break;
    case keyword_hide:
        break;
    default:
        show_main_window();
        break;
    }
}

} // namespace

int parse_option(const char *arg)
{
    if (arg == nullptr)
        return -1;
    for (int i = 0; start_options[i] != nullptr; ++i)
        if (strcmp(arg, start_options[i]) == 0)
            return i;
    return -1;
}

bool asks_for_usage(const char *arg)
{
    // What a user tries first, as for any other command: nothing starts.
    return arg != nullptr && (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0);
}

void print_usage()
{
    g_print("Usage:\n  corvane [OPTION...]\n\nHelp Options:\n\n"
            "\thelp\t\t\tShow help options\n"
            "\thide\t\t\tHide the main window\n"
            "\ton\t\t\tConnect on starting\n"
            "\toff\t\t\tDisconnect on starting\n\n");
}

// The helper holds the pid file for this process: it writes this process's
// id there unless another dialer runs.
void deal_pid_file()
{
    auto claimed = helper_claim_pid_file();
    if (claimed.done() && claimed.reply->running) {
        // A start that would show the main window shows the running one's.
        if (start_keyword != keyword_hide && start_keyword != keyword_on)
            show_running_dialer();
        fputs("Corvane is running .\n", stderr);
        exit(1);
    }
    if (!claimed.done()) {
        int error = claimed.refused.why == refusal::pid_file_unwritable
                        ? std::atoi(claimed.refused.detail.c_str())
                        : 0;
        if (error <= 0)
            error = EIO;
        fprintf(stderr, "deal_pid_file():fopen():%s .\n", strerror(error));
        exit(error);
    }
    pid_file_owned = true;
    answer_second_starts();
}

bool &pid_file_owned_to_set()
{
    return pid_file_owned;
}

void My_exit()
{
    // The helper removes the pid file and runs poff only for its owner, and
    // stops the tail it started for this process in any case.
    // poff takes its argument apart as shell words, options and an awk
    // pattern: a name that breaks the profile name rule is never hung up.
    std::optional<std::string> profile = last_stored().adslname;
    if (!is_profile_name(last_stored().adslname)) {
        if (pid_file_owned)
            g_printerr("run_poff(): \"%s\" is not a profile name, poff is not run .\n",
                       escaped_name(last_stored().adslname).c_str());
        profile.reset();
    }
    helper_shut_down(profile);
    pid_file_owned = false;
    fputs("corvane: My_exit was runed .\n", stderr);
}

int corvane_main(int argc, char **argv)
{
    bindtextdomain("corvane", CATALOGUE_FOLDER);
    bind_textdomain_codeset("corvane", "UTF-8");
    textdomain("corvane");

    // The keyword is read before GTK takes its own options from the line.
    start_keyword = parse_option(argc > 1 ? argv[1] : nullptr);
    if (start_keyword == keyword_help || asks_for_usage(argc > 1 ? argv[1] : nullptr)) {
        print_usage();
        return 0;
    }
    atexit(My_exit);
    // The windows start no program of their own but the helper: their
    // children are reaped by the kernel.
    signal(SIGCHLD, SIG_IGN);

    // The helper, when this process starts one, gets ready meanwhile.
    link_helper();
    hook_up_views();
    gtk_set_locale();
    gtk_init(&argc, &argv);
    build_main_window_and_tray();
    // Without a helper nothing can be listed, claimed or dialled: the
    // window comes up and says how to start the dialer that has one.
    const bool helper = helper_reachable();
    if (helper)
        fill_profile_chooser();
    build_status_window();
    if (!helper) {
        show_main_window();
        refuse_without_helper();
    } else {
        // The action comes before the single-instance test; while another
        // dialer runs, the helper refuses what it would change, and then
        // this start is refused.
        run_start_action(start_keyword);
        deal_pid_file();
    }
    gtk_main();
    // Nothing paints the windows any more while the exit clean-up has the
    // helper hang up: they go first rather than stand frozen.
    hide_windows_for_exit();
    return 0;
}
