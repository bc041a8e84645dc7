// SPDX-License-Identifier: GPL-2.0-or-later
// The "Netstatus" page's two-second tick: reading the kernel's device
// statistics file and composing the PPP lines, for machines with few and
// with many network interfaces.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "common/resources.h"
#include "bench_support.h"
#include "stats/stats.h"

namespace {

// The interface column of the line for the i-th interface: the loopback
// first, then every fourth one a PPP link and the rest Ethernet cards.
std::string iface_name(int i)
{
    if (i == 0)
        return "lo";
    return (i % 4 == 1 ? "ppp" : "eth") + std::to_string(i / 4);
}

// A device statistics file as the kernel writes it: two header lines, then
// one line of sixteen counters per interface.
std::string dev_file_text(int ifaces)
{
    std::string text =
        "Inter-|   Receive                                                |  Transmit\n"
        " face |bytes    packets errs drop fifo frame compressed multicast|"
        "bytes    packets errs drop fifo colls carrier compressed\n";
    for (int i = 0; i < ifaces; ++i) {
        long n = 1000L + i;
        unique_gchar line(g_strdup_printf(
            "%6s:%8ld %7ld %4d %4d %4d %5d %10d %9d %8ld %7ld %4d %4d %4d %5d %7d %10d\n",
            iface_name(i).c_str(), n * 734561, n * 911, 0, 0, 0, 0, 0, 0, n * 291337, n * 577, 0,
            0, 0, 0, 0, 0));
        text += line.get();
    }
    return text;
}

std::string dev_file_for(int ifaces)
{
    std::string path = scratch_path("dev-" + std::to_string(ifaces));
    write_whole_file(path, dev_file_text(ifaces));
    return path;
}

// One whole tick as the page runs it: open the file, read every interface,
// compose the text of the PPP ones, free the list.
void BM_netstatus_tick(benchmark::State &state)
{
    int ifaces = static_cast<int>(state.range(0));
    std::string path = dev_file_for(ifaces);
    for (auto _ : state) {
        unique_file file(std::fopen(path.c_str(), "r"));
        if (!file) {
            state.SkipWithError("cannot open the device statistics file");
            break;
        }
        dev_stat *list = read_dev_stats(file.get());
        const std::string &text = format_ppp_stats(list);
        benchmark::DoNotOptimize(text.data());
        free_dev_stats(list);
    }
    state.SetItemsProcessed(state.iterations() * ifaces);
}
BENCHMARK(BM_netstatus_tick)->Arg(4)->Arg(64)->Arg(1024);

// The composing part alone, over a list read once.
void BM_format_ppp_stats(benchmark::State &state)
{
    int ifaces = static_cast<int>(state.range(0));
    std::string path = dev_file_for(ifaces);
    unique_file file(std::fopen(path.c_str(), "r"));
    if (!file) {
        state.SkipWithError("cannot open the device statistics file");
        return;
    }
    dev_stat *list = read_dev_stats(file.get());
    for (auto _ : state) {
        const std::string &text = format_ppp_stats(list);
        benchmark::DoNotOptimize(text.data());
    }
    free_dev_stats(list);
    state.SetItemsProcessed(state.iterations() * ifaces);
}
BENCHMARK(BM_format_ppp_stats)->Arg(4)->Arg(64)->Arg(1024);

} // namespace
