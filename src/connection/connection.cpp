// Bringing the PPP link up with pppd and down with poff (or SIGTERM), and
// the online test on the kernel's PPPoE table.
#include "connection/connection.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "app/resources.h"
#include <glib/gi18n-lib.h>
#include "profiles/profiles.h"
#include "ui/ui.h"

int pppd_pid = 0;

namespace {

// A session already up is replaced only when the user agrees.
bool may_replace_session()
{
    if (is_pppoe_on() != 1)
        return true;
    return message_dialog(_("\nPPP is online already .OK to continue ,cancel ot cancel.\n"), 0,
                          true) == 2;
}

// pppd runs on its own; its output is read to its end, so it never blocks
// on a full pipe, and what it says there (its errors above all) is noted.
// A pppd that cannot start is a failed connect like any other.
bool spawn_pppd(std::string profile)
{
    gchar *argv[] = {const_cast<gchar *>(PPPD_PATH), const_cast<gchar *>("call"), profile.data(),
                     nullptr};
    GError *error = nullptr;
    if (!spawn_watched_pppd(argv, &pppd_pid, &error)) {
        unique_error owned(error);
        g_log(nullptr, G_LOG_LEVEL_WARNING, _("ADSL Dialer: Command failed: %s\n"),
              owned->message);
        report_spawn_failure(owned->message);
        return false;
    }
    return true;
}

constexpr int HANGUP_WAIT_MS = 10000;
constexpr int HANGUP_POLL_MS = 50;

// The pppd being replaced is given the time it takes to end its link (an
// answer to its terminate request, or its time-outs), so that all it logs
// lies before the point the new attempt is followed from.
void wait_until_gone(const std::string &profile, const std::vector<int> &pids)
{
    for (int waited = 0; waited < HANGUP_WAIT_MS && !pids.empty(); waited += HANGUP_POLL_MS) {
        // Asked by command line, not by id alone: an ended pppd that no one
        // has reaped yet still has its id, but no command line.
        bool left = false;
        for (int pid : pppd_call_pids(profile))
            left = left || std::find(pids.begin(), pids.end(), pid) != pids.end();
        if (!left)
            return;
        g_usleep(HANGUP_POLL_MS * 1000);
    }
    if (!pids.empty())
        g_print("connect_ppp(): the pppd hung up has not ended yet .\n");
}

void connect_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (!is_profile_name(profile))
        return;
    if (!may_replace_session())
        return;
    int saved = save_pro_changed(profile);
    if (saved < 0)
        return;     // the form could not be stored safely: nothing is dialled
    if (saved)
        g_print("Profile saved.\n");
    std::vector<int> replaced = pppd_call_pids(profile);
    dis_connect();
    wait_until_gone(profile, replaced);
    g_print("EXEC /usr/sbin/pppd call %s\n", profile.c_str());
    log_mark mark = mark_log_end(pppd_log_source(profile));
    begin_attempt(profile);
    if (!spawn_pppd(profile))
        return;
    gtk_widget_hide(main_window);
    gtk_widget_show(status_window);
    set_status(_("Prepare to connecting..."));
    follow_log(mark);
}

void hang_up()
{
    note_hangup_asked();
    if (access(POFF_PATH, X_OK) == 0) {
        g_print("dis_connect:adslname -> %s\n", ppp_conf.adslname.c_str());
        g_print("EXEC /usr/bin/poff %s\n", ppp_conf.adslname.c_str());
        g_print("dis_connect:my_exec(): return %d \n", run_poff());
        run_poff();
        return;
    }
    if (is_pppoe_on() == 1 && pppd_pid > 5) {
        g_print("Try to kill pppd pid = %d.\n", pppd_pid);
        if (kill(pppd_pid, SIGTERM) != 0)
            fprintf(stderr, "dis_connect():kill():%s .\n", g_strerror(errno));
    }
}

} // namespace

int run_poff()
{
    return exec_args({POFF_PATH, ppp_conf.adslname}, 0);
}

int is_pppoe_on()
{
    const char *path = ppp_conf.pppoe_file.c_str();
    if (access(path, F_OK) != 0)
        return 0;
    unique_file file(fopen(path, "r"));
    if (!file) {
        g_print("is_pppoe_on():fopen %s error :%s .\n", path, g_strerror(errno));
        return 0;
    }
    int on = 0;
    read_lines(file.get(), [&](std::string_view line) {
        // Every line but the table's heading is a session.
        on = strstr(line.data(), "Address") ? 0 : 1;
        return on == 0;
    });
    return on;
}

void connect_ppp(GtkWidget *, gpointer)
{
    // A GTK handler: nothing may be thrown through it.
    try {
        connect_profile();
    } catch (const std::exception &e) {
        fprintf(stderr, "connect_ppp():%s .\n", e.what());
    }
}

void dis_connect()
{
    try {
        hang_up();
    } catch (const std::exception &e) {
        fprintf(stderr, "dis_connect():%s .\n", e.what());
    }
}
