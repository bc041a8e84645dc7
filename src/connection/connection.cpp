// Bringing the PPP link up with pppd and down with poff (or SIGTERM), and
// the online test on the kernel's PPPoE table.
#include "connection/connection.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

#include "app/app.h"
#include "wire/resources.h"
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

// pppd runs on its own; its output is only drained, so it never blocks on
// a full pipe and no finished pppd leaves descriptors behind.
bool spawn_pppd(std::string profile)
{
    gchar *argv[] = {const_cast<gchar *>(PPPD_PATH), const_cast<gchar *>("call"), profile.data(),
                     nullptr};
    GError *error = nullptr;
    int out_fd = spawn_drained(argv, &pppd_pid, &error);
    if (out_fd < 0) {
        unique_error owned(error);
        g_log(nullptr, G_LOG_LEVEL_WARNING, _("ADSL Dialer: Command failed: %s\n"),
              owned->message);
        return false;
    }
    drain_to_stderr(out_fd);
    return true;
}

void connect_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (refuse_profile_name(profile, "connect_ppp()"))
        return;
    if (!may_replace_session())
        return;
    // The peer files name this log; pppd appends to it and tail follows it.
    if (!prepare_log_file(ppp_conf.log_file))
        return;
    int saved = save_pro_changed(profile);
    if (saved < 0)
        return;     // the form could not be stored safely: nothing is dialled
    if (saved)
        g_print("Profile saved.\n");
    dis_connect();
    g_print("EXEC /usr/sbin/pppd call %s\n", profile.c_str());
    if (!spawn_pppd(profile))
        return;
    gtk_widget_hide(main_window);
    gtk_widget_show(status_window);
    gtk_label_set_text(GTK_LABEL(status_label), _("Prepare to connecting..."));
    const char *log = access(SYSLOG_PATH, F_OK) == 0 ? SYSLOG_PATH : ppp_conf.log_file.c_str();
    my_io_watch(log, on_log_line, GIOCondition(0));
}

// poff takes its argument apart as shell words, options and an awk
// pattern: it is handed only a name that keeps the profile name rule.
bool poff_may_take_name(const char *who)
{
    if (is_profile_name(ppp_conf.adslname))
        return true;
    g_printerr("%s: \"%s\" is not a profile name, poff is not run .\n", who,
               escaped_name(ppp_conf.adslname).c_str());
    return false;
}

void hang_up()
{
    if (access(POFF_PATH, X_OK) == 0) {
        if (!poff_may_take_name("dis_connect()"))
            return;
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
    if (!poff_may_take_name("run_poff()"))
        return -1;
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
