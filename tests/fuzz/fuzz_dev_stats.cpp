// SPDX-License-Identifier: GPL-2.0-or-later
// The device statistics reader over fuzzed /proc/net/dev text: the rows the
// rules give, in file order, and the "Netstatus" text built from them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <glib.h>

#include "fuzz_support.h"
#include "reference.h"
#include "stats/stats.h"
#include "common/resources.h"

namespace {

std::string entry_of(const ref::dev_row &r)
{
    gchar *text = g_strdup_printf("%s：\n         接收字节：%ld\n         发送字节：%ld\n",
                                  r.name.c_str(), r.rev_bytes, r.tsm_bytes);
    std::string out = text;
    g_free(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    // fmemopen wants at least one byte; /dev/null reads as the empty table.
    unique_file file(size > 0 ? fmemopen(text.data(), size, "r") : fopen("/dev/null", "r"));
    fuzz::require(file != nullptr, "the table can be opened");
    dev_stat *list = read_dev_stats(file.get());

    std::vector<ref::dev_row> rows;
    for (const dev_stat *s = list; s; s = s->next)
        rows.push_back({s->name, s->rev_bytes, s->rev_pkts, s->tsm_bytes, s->tsm_pkts});
    auto expected = ref::dev_rows(text);
    fuzz::require(rows == expected, "the rows of the table");

    std::string shown;
    for (const auto &r : expected)
        if (r.name.find("ppp") != std::string::npos)
            shown += entry_of(r);
    fuzz::require(format_ppp_stats(list) == shown, "the text of the PPP rows");
    free_dev_stats(list);
    return 0;
}
