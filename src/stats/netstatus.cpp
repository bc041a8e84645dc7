// SPDX-License-Identifier: GPL-2.0-or-later
// The two-second tick of the "Netstatus" page: the PPP interfaces' byte
// counters from the kernel, the time online, and the session count handed
// to the counting script when the link has gone. The page shows the text.
#include "stats/stats.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>

#include "client/client.h"
#include "client/settings.h"
#include "profiles/profiles.h"
#include "common/resources.h"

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
        count_run count;
        if (!last_stored().username.empty())
            count.session = counted_session{last_stored().username, static_cast<std::uint64_t>(online_secs)};
        helper_run_script(count, false);
    }
    online_secs = 0;
    ppp_conf.online_total = read_online_total(last_stored().username.c_str());
}

} // namespace

std::optional<std::string> netstatus_tick()
{
    const char *path = ppp_conf.dev_file.c_str();
    // Read on the main loop: only a regular file (the kernel's is one).
    std::string why;
    unique_file file = open_text_file(path, TEXT_FILE_MAX, why);
    if (!file) {
        g_print("Can't fopen(): %s :%s\n", path, why.c_str());
        return std::nullopt;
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
        ppp_conf.online_total = read_online_total(last_stored().username.c_str());
    return text;
}
