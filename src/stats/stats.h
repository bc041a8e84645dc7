// SPDX-License-Identifier: GPL-2.0-or-later
// Traffic statistics: the two-second tick on the "Netstatus" page and the
// session count.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <glib.h>

struct dev_stat {
    gchar *name;
    long rev_bytes;
    long rev_pkts;
    long tsm_bytes;
    long tsm_pkts;
    dev_stat *next;
};

// The page's timer runs the tick this often; the time online is counted in
// ticks.
inline constexpr int NETSTATUS_TICK_SECONDS = 2;
// One tick: the text the "Netstatus" page shows now (the PPP interfaces'
// counters and the time online), after a session that has ended was handed
// to the counting script; nothing when the device statistics cannot be
// opened, which ends the ticks.
std::optional<std::string> netstatus_tick();
dev_stat *read_dev_stats(FILE *file);
const std::string &format_ppp_stats(const dev_stat *list);
void free_dev_stats(dev_stat *list);
long read_online_total(const char *user);
// The same on the count log at path.
long read_online_total_from(const char *path, const char *user);
void replace_char(char *text, char from, char to);
