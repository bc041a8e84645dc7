// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing the PPP link up with pppd and down with poff (or SIGTERM), which
// the root helper runs, and the online test on the kernel's PPPoE table.
#include "connection/connection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "client/client.h"
#include "client/settings.h"
#include "common/common.h"
#include <glib/gi18n-lib.h>
#include "profiles/profiles.h"

namespace {

// A session already up is replaced only when the user agrees.
bool may_replace_session()
{
    if (is_pppoe_on() != 1)
        return true;
    return link_hooks.agrees(_("\nPPP is online already .OK to continue ,cancel ot cancel.\n"));
}

// The helper chooses where this profile's pppd is heard, marks that log,
// starts pppd as root and the follower from the mark, and hands over their
// output: pppd's is read to its end, so it never blocks on a full pipe, and
// what it says there (its errors above all) is noted. A pppd that cannot
// start is a failed connect like any other.
bool spawn_pppd(const std::string &profile)
{
    auto connected = helper_connect(profile);
    std::vector<unique_fd> &fds = connected.fds;
    if (!connected.done() || fds.size() < 2) {
        if (connected.answered && !connected.done()) {
            std::string why = refusal_words(connected.refused);
            g_log(nullptr, G_LOG_LEVEL_WARNING, _("ADSL Dialer: Command failed: %s\n"), why.c_str());
            report_spawn_failure(why);
        }
        return false;
    }
    const connect_reply &started = *connected.reply;
    watch_pppd_outputs(fds[0].release(), fds[1].release());
    if (started.follower_pid > 0 && fds.size() == 4)
        follow_log(fds[2].release(), fds[3].release());
    else
        stop_log_follower();
    return true;
}

// The save runs before anything is dialled; a form that cannot be stored
// safely dials nothing.
form_save save_and_dial(const form_values &form)
{
    // The peer files name pppd's log file; the helper makes it root's alone
    // before anything is saved or started, or refuses and says why.
    if (!helper_prepare_log().done())
        return refused_save();
    form_save saved = save_form_values(form);
    if (saved.result < 0)
        return saved;
    if (saved.result)
        g_print("Profile saved.\n");
    // The helper waits for the pppd hung up here before it starts the next.
    dis_connect();
    g_print("EXEC /usr/sbin/pppd call %s\n", form.profile.c_str());
    begin_attempt(form.profile);
    if (!spawn_pppd(form.profile))
        return saved;
    link_hooks.attempt_started();
    link_hooks.status(_("Prepare to connecting..."), "");
    return saved;
}

// poff takes its argument apart as shell words, options and an awk
// pattern: it is handed only a name that keeps the profile name rule.
bool poff_may_take_name(const char *who)
{
    if (is_profile_name(last_stored().adslname))
        return true;
    g_printerr("%s: \"%s\" is not a profile name, poff is not run .\n", who,
               escaped_name(last_stored().adslname).c_str());
    return false;
}

// poff as root, twice, or SIGTERM to the pppd the helper started when poff
// is missing.
void hang_up()
{
    note_hangup_asked();
    if (poff_may_take_name("dis_connect()"))
        helper_hang_up(last_stored().adslname);
}

} // namespace

int is_pppoe_on()
{
    return pppoe_table_lists_session(ppp_conf.pppoe_file.c_str());
}

bool refuse_without_helper()
{
    if (helper_reachable())
        return false;
    link_hooks.no_helper();
    return true;
}

form_save connect_form(const form_values &form)
{
    if (refuse_without_helper() || refuse_profile_name(form.profile, "connect_ppp()"))
        return refused_save();
    if (!may_replace_session())
        return refused_save();
    return save_and_dial(form);
}

void end_attempt_pppd(const std::string &profile)
{
    if (!is_profile_name(profile))
        return;
    run_handler({"end_attempt_pppd()", "end_attempt_pppd():"}, while_busy::run,
                [&] { helper_hang_up(profile); });
}

void dis_connect()
{
    run_handler({"dis_connect()", "dis_connect():"}, while_busy::run, hang_up);
}
