// SPDX-License-Identifier: GPL-2.0-or-later
// The two-second tick of the "Netstatus" page: the PPP interfaces' byte
// counters from the kernel, the time online, and the session count handed
// to the counting script when the link has gone.
#include "stats/stats.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "wire/client.h"
#include "wire/settings.h"
#include "wire/resources.h"

namespace {

struct dev_stats_freer {
    void operator()(dev_stat *list) const { free_dev_stats(list); }
};
using unique_dev_stats = std::unique_ptr<dev_stat, dev_stats_freer>;

// Seconds of the current PPP session, counted a tick at a time.
std::int32_t online_secs = 0;

// The link has gone: hand the session's seconds to the counting script
// (with no arguments when no user is known) and read the total back.
void report_session()
{
    if (online_secs != 0) {
        std::vector<std::string> args{"pppoecount.sh"};
        if (!ppp_conf.username.empty())
            args.insert(args.end(), {ppp_conf.username, std::to_string(online_secs)});
        run_script(std::move(args), 1);
    }
    online_secs = 0;
    ppp_conf.online_total = read_online_total(ppp_conf.username.c_str());
}

gboolean refresh_netstatus(GtkWidget *label)
{
    const char *path = ppp_conf.dev_file.c_str();
    // Read on the main loop: only a regular file (the kernel's is one).
    std::string why;
    unique_file file = open_text_file(path, TEXT_FILE_MAX, why);
    if (!file) {
        g_print("Can't fopen(): %s :%s\n", path, why.c_str());
        return FALSE;
    }
    unique_dev_stats list(read_dev_stats(file.get()));
    std::string text = format_ppp_stats(list.get());
    if (text.find("ppp") != std::string::npos) {
        online_secs += NETSTATUS_TICK_SECONDS;
        long secs = online_secs;
        unique_gchar time(g_strdup_printf("ppp time: %ld:%ld:%ld.\n", secs / 3600,
                                          secs / 60 % 60, secs % 60));
        text += time.get();
    } else {
        report_session();
    }
    if (ppp_conf.online_total < -2)
        ppp_conf.online_total = read_online_total(ppp_conf.username.c_str());
    // Offline the text stays empty tick after tick: setting it again would
    // only have the label lay itself out anew for nothing.
    if (label && text != gtk_label_get_text(GTK_LABEL(label)))
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    return TRUE;
}

} // namespace

gboolean update_netstatus(gpointer label)
{
    // A GLib timer callback: nothing may be thrown through it.
    try {
        return refresh_netstatus(static_cast<GtkWidget *>(label));
    } catch (const std::exception &e) {
        fprintf(stderr, "update_netstatus():%s .\n", e.what());
        return TRUE;
    }
}
