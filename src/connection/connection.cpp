// Bringing the PPP link up with pppd and down with poff (or SIGTERM), which
// the root helper runs, and the online test on the kernel's PPPoE table.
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

// The helper starts pppd as root; its output and error come here and are
// only drained, so it never blocks on a full pipe and no finished pppd
// leaves descriptors behind.
bool spawn_pppd(const std::string &profile)
{
    helper_reply reply = ask_helper(request_kind::connect, {profile});
    if (!reply.done) {
        if (reply.answered)
            g_log(nullptr, G_LOG_LEVEL_WARNING, _("ADSL Dialer: Command failed: %s\n"),
                  reply.field(0).c_str());
        for (int fd : reply.fds)
            close(fd);
        return false;
    }
    pppd_pid = std::atoi(reply.field(0).c_str());
    for (int fd : reply.fds)
        drain_to_stderr(fd);
    return true;
}

void connect_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (refuse_profile_name(profile, "connect_ppp()"))
        return;
    if (!may_replace_session())
        return;
    // The peer files name pppd's log file; the helper makes it root's alone
    // before anything is saved or started, or refuses and says why.
    if (!ask_helper(request_kind::prepare_log).done)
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

// poff as root, twice, or SIGTERM to the pppd the helper started when poff
// is missing.
void hang_up()
{
    if (poff_may_take_name("dis_connect()"))
        ask_helper(request_kind::hang_up, {ppp_conf.adslname});
}

} // namespace

int is_pppoe_on()
{
    return pppoe_table_lists_session(ppp_conf.pppoe_file.c_str());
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
