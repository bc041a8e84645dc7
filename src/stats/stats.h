// SPDX-License-Identifier: GPL-2.0-or-later
// Traffic statistics: the two-second tick on the "Netstatus" page and the
// session count.
#pragma once

#include <cstdio>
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

// update_netstatus runs once per tick; the time online is counted in ticks.
inline constexpr int NETSTATUS_TICK_SECONDS = 2;
gboolean update_netstatus(gpointer label);
dev_stat *read_dev_stats(FILE *file);
const std::string &format_ppp_stats(const dev_stat *list);
void free_dev_stats(dev_stat *list);
long read_online_total(const char *user);
// The same on the count log at path.
long read_online_total_from(const char *path, const char *user);
void replace_char(char *text, char from, char to);
