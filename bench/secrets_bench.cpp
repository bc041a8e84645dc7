// SPDX-License-Identifier: GPL-2.0-or-later
// The PAP/CHAP secrets files: finding a user's password by the dialer's line
// rules, and rewriting a secrets file with the user's line. Every file here
// lives in the benchmark's own scratch directory; the machine's secrets are
// never read or written.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <benchmark/benchmark.h>
#include <glib.h>

#include "common/resources.h"
#include "bench_support.h"
#include "helper/helper.h"

namespace {

std::string user_name(int i)
{
    unique_gchar name(g_strdup_printf("user%06d@isp.example", i));
    return name.get();
}

// A secrets file of the given number of lines, shaped like a hand-kept one:
// mostly client/server/secret lines, some with an address column, with a
// comment and an empty line now and then.
std::string secrets_text(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (i % 50 == 0) {
            text += "# client\tserver\tsecret\t\t\tIP addresses\n";
        } else if (i % 97 == 0) {
            text += "\n";
        } else {
            unique_gchar line(g_strdup_printf("\"%s\" %s \"pw-%08x-%d\"%s\n", user_name(i).c_str(),
                                              i % 3 ? "*" : "\"dsl-provider\"", i * 2654435761u,
                                              i, i % 5 ? "" : " 10.0.0.1"));
            text += line.get();
        }
    }
    return text;
}

// Whether the i-th line is one the dialer writes itself: user, any server,
// password, nothing after.
bool is_own_form(int i)
{
    return i % 50 && i % 97 && i % 3 && i % 5;
}

// The first of the dialer's own lines at or before the i-th.
int own_line_before(int i)
{
    while (!is_own_form(i))
        --i;
    return i;
}

// What the password lookup does with each line it reads: every line is
// looked at, since a later line for the user overrides an earlier one.
void take_secret(std::string_view line, std::string_view user, std::string &found)
{
    if (!is_blank_secrets_line(line) && line_matches_user(line, user))
        if (auto secret = secret_field(line))
            found.assign(*secret);
}

std::vector<std::string_view> cut_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t size = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
    return lines;
}

// The line rules alone, over lines already in memory.
void BM_secrets_line_rules(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    std::string text = secrets_text(count);
    std::vector<std::string_view> lines = cut_lines(text);
    std::string user = user_name(own_line_before(count - 1));
    std::string found;
    for (auto _ : state) {
        for (std::string_view line : lines)
            take_secret(line, user, found);
        benchmark::DoNotOptimize(found.data());
    }
    if (found.empty())
        state.SkipWithError("the user's line was not found");
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_secrets_line_rules)->Arg(100)->Arg(10000)->Arg(100000);

// The whole lookup but for opening the file: the lines read from a stream
// one by one, then cut by the same rules.
void BM_secrets_lookup_stream(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    std::string text = secrets_text(count);
    std::string user = user_name(own_line_before(count - 1));
    std::string found;
    for (auto _ : state) {
        unique_file in(fmemopen(text.data(), text.size(), "r"));
        if (!in) {
            state.SkipWithError("fmemopen failed");
            break;
        }
        read_lines(in.get(), [&](std::string_view line) {
            take_secret(line, user, found);
            return true;
        });
        benchmark::DoNotOptimize(found.data());
    }
    if (found.empty())
        state.SkipWithError("the user's line was not found");
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
BENCHMARK(BM_secrets_lookup_stream)->Arg(100)->Arg(10000)->Arg(100000);

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Rewriting a secrets file in the scratch directory with a user's line in
// place of the old one: copy, flush to the disk, rename. Wall-clock time,
// as most of it is spent waiting for the disk.
void BM_write_password_file(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    std::string path = scratch_path("pap-secrets-" + std::to_string(count));
    std::string text = secrets_text(count);
    write_whole_file(path, text);
    int line = own_line_before(count / 2);
    std::string user = user_name(line);
    // The password the user's line already holds, so that every round
    // writes the same text again.
    std::string password;
    take_secret(cut_lines(text)[line], user, password);
    // The first rewrite drops the empty lines; from then on the file keeps
    // its size.
    write_password_file(user, password, path);
    long size = file_size(path);
    for (auto _ : state)
        write_password_file(user, password, path);
    if (password.empty() || size <= 0 || file_size(path) != size)
        state.SkipWithError("the secrets file was not rewritten as it was");
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_write_password_file)->Arg(16)->Arg(4096)->UseRealTime();

} // namespace
