// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the kernel's device statistics and the count log: the text the
// "Netstatus" page shows, without the toolkit.
#include "stats/stats.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <glib.h>

#include "client/settings.h"
#include "common/resources.h"

namespace {

struct dev_stats_freer {
    void operator()(dev_stat *list) const { free_dev_stats(list); }
};
using unique_dev_stats = std::unique_ptr<dev_stat, dev_stats_freer>;

std::string netstatus_text;

// An interface line: the name, then the counters; the kernel writes 16, a
// shorter line reads the missing ones as 0.
dev_stat *parse_dev_line(const char *line)
{
    std::string copy = line;
    replace_char(copy.data(), ':', ' ');
    char **fields = get_args(copy.c_str());
    if (!fields)
        return nullptr;
    int count = 0;
    while (fields[count])
        ++count;
    dev_stat *stat = nullptr;
    if (count > 0) {
        auto counter = [&](int i) { return i < count ? atol(fields[i]) : 0L; };
        stat = g_new0(dev_stat, 1);
        stat->name = g_strdup(fields[0]);
        stat->rev_bytes = counter(1);
        stat->rev_pkts = counter(2);
        stat->tsm_bytes = counter(9);
        stat->tsm_pkts = counter(10);
    }
    free_args(fields);
    return stat;
}

} // namespace

void replace_char(char *text, char from, char to)
{
    for (; *text; ++text)
        if (*text == from)
            *text = to;
}

dev_stat *read_dev_stats(FILE *file)
{
    unique_dev_stats first;
    dev_stat *last = nullptr;
    read_lines(file, [&](std::string_view line) {
        // The two header lines and the loopback interface.
        if (strchr(line.data(), '|') || strstr(line.data(), "lo"))
            return true;
        if (dev_stat *stat = parse_dev_line(line.data())) {
            if (last)
                last->next = stat;
            else
                first.reset(stat);
            last = stat;
        }
        return true;
    });
    return first.release();
}

const std::string &format_ppp_stats(const dev_stat *list)
{
    netstatus_text.clear();
    for (const dev_stat *s = list; s; s = s->next) {
        if (!strstr(s->name, "ppp"))
            continue;
        unique_gchar entry(g_strdup_printf("%s：\n         接收字节：%ld\n         发送字节：%ld\n",
                                           s->name, s->rev_bytes, s->tsm_bytes));
        netstatus_text += entry.get();
    }
    return netstatus_text;
}

void free_dev_stats(dev_stat *list)
{
    while (list) {
        dev_stat *next = list->next;
        g_free(list->name);
        g_free(list);
        list = next;
    }
}

namespace {

// The count log's refusal last printed, empty after a read. The tick reads
// the log every two seconds, and a user who never counted a session has
// none: its line is printed once while the same reason lasts, and again
// when the reason changes or the log was read in between (it appeared and
// went again).
std::string count_log_refusal;

void report_count_log_refusal(const char *path, const std::string &why)
{
    std::string line = std::string("fopen():") + path + ":" + why + " .\n";
    if (line == count_log_refusal)
        return;
    count_log_refusal = line;
    fputs(line.c_str(), stderr);
}

} // namespace

long read_online_total(const char *user)
{
    return read_online_total_from(COUNT_LOG, user);
}

long read_online_total_from(const char *path, const char *user)
{
    if (!user || !*user)
        return 0;
    // Read on every tick of the main loop: a FIFO or a huge file put in the
    // log's place must not stall the windows.
    std::string why;
    unique_file file = open_text_file(path, TEXT_FILE_MAX, why);
    if (!file) {
        report_count_log_refusal(path, why);
        return -1;
    }
    count_log_refusal.clear();
    long total = 0;
    read_lines(file.get(), [&](std::string_view line) {
        const char *text = line.data();
        if (strstr(text, user)) {
            const char *equals = strchr(text, '=');
            total = atol(equals ? equals + 1 : text + 1);
        }
        return true;
    });
    return total;
}
