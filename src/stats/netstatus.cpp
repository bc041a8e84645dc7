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

#include "app/app.h"
#include "wire/resources.h"

namespace {

struct dev_stats_freer {
    void operator()(dev_stat *list) const { free_dev_stats(list); }
};
using unique_dev_stats = std::unique_ptr<dev_stat, dev_stats_freer>;

std::string netstatus_text;
// Seconds of the current PPP session, counted a tick at a time.
std::int32_t online_secs = 0;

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

long read_online_total(const char *user)
{
    if (!user || !*user)
        return 0;
    unique_file file(fopen(COUNT_LOG, "r"));
    if (!file) {
        fprintf(stderr, "fopen():%s:%s .\n", COUNT_LOG, g_strerror(errno));
        return -1;
    }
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

namespace {

gboolean refresh_netstatus(GtkWidget *label)
{
    const char *path = ppp_conf.dev_file.c_str();
    unique_file file(fopen(path, "r"));
    if (!file) {
        g_print("Can't fopen(): %s :%s\n", path, g_strerror(errno));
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
