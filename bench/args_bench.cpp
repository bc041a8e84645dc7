// SPDX-License-Identifier: GPL-2.0-or-later
// Splitting a command line into the runner's argument vector: the helper
// scripts' short lines, and the long lines the device statistics reader
// hands it (an interface and its sixteen counters), up to lines of far more
// words than the vector keeps.
#include <iterator>
#include <string>

#include <benchmark/benchmark.h>

#include "common/resources.h"

namespace {

std::string many_words(int count)
{
    std::string line;
    for (int i = 0; i < count; ++i)
        line += (i ? " word" : "word") + std::to_string(i);
    return line + "\n";
}

struct args_case {
    const char *label;
    std::string line;
};

const args_case cases[] = {
    {"script, 3 words", "/usr/local/share/corvane/scripts/defroute gw ppp"},
    {"quoted, 4 words", "/usr/bin/poff 'dsl provider' -r now"},
    {"device line, 17 words",
     "  eth0  1839201 12093 0 0 0 0 0 0 482910 3921 0 0 0 0 0 0\n"},
    {"64 words", many_words(64)},
    {"1024 words", many_words(1024)},
};

void BM_get_args(benchmark::State &state)
{
    const args_case &c = cases[state.range(0)];
    for (auto _ : state) {
        char **argv = get_args(c.line.c_str());
        benchmark::DoNotOptimize(argv);
        free_args(argv);
    }
    state.SetLabel(c.label);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(c.line.size()));
}
BENCHMARK(BM_get_args)->DenseRange(0, std::size(cases) - 1);

} // namespace
