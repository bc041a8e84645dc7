// SPDX-License-Identifier: GPL-2.0-or-later
// The seconds of the PPP sessions the count log is given. The windows count
// a session's ticks and tell the helper its length; root writes it into the
// count log only as far as the helper's own clock allows: no more, all
// sessions together, than the time since this helper first started pppd.
// The windows may have counted longer: a link that was up before the dialer
// replaced it was counted from the first tick that saw it.
#include "helper/helper.h"

#include <ctime>
#include <optional>
#include <string>

#include <glib.h>

namespace {

// Milliseconds of the boot clock, which goes on through a suspend as a
// session's ticks may.
std::optional<std::int64_t> first_pppd_ms;
std::uint64_t counted_seconds = 0;

std::int64_t boot_clock_ms()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whole seconds since the first pppd, a second begun counting whole: the
// windows count a tick's two seconds from the tick that first sees the link.
std::uint64_t seconds_since_first_pppd()
{
    if (!first_pppd_ms)
        return 0;
    return std::uint64_t(boot_clock_ms() - *first_pppd_ms + 999) / 1000;
}

} // namespace

void note_pppd_started()
{
    if (!first_pppd_ms)
        first_pppd_ms = boot_clock_ms();
}

std::optional<std::uint64_t> count_session(std::uint64_t seconds)
{
    std::uint64_t ran = seconds_since_first_pppd();
    std::uint64_t left = ran > counted_seconds ? ran - counted_seconds : 0;
    if (seconds > left && left == 0) {
        g_printerr("count_session(): %s seconds are more than this session's pppd has run (%s), "
                   "nothing is counted .\n",
                   std::to_string(seconds).c_str(), std::to_string(left).c_str());
        return std::nullopt;
    }
    if (seconds > left) {
        g_printerr("count_session(): %s seconds are more than this session's pppd has run, "
                   "%s are counted .\n",
                   std::to_string(seconds).c_str(), std::to_string(left).c_str());
        seconds = left;
    }
    counted_seconds += seconds;
    return seconds;
}
