// SPDX-License-Identifier: GPL-2.0-or-later
// The two sed edits, differential: the expressions the helper builds for a
// fuzzed name, run by the real /bin/sed on fuzzed peer and secrets files,
// against the rules written out in C++ (and the helper's own line rule).
// sed is a process: past a budget of runs (CORVANE_FUZZ_SED_RUNS, 2500 by
// default) only every eighth input goes to sed, the rest to the rules alone.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "helper/helper.h"
#include "reference.h"

namespace {

bool sed_this_time(std::string_view input)
{
    static long budget = [] {
        const char *text = getenv("CORVANE_FUZZ_SED_RUNS");
        return text ? std::atol(text) : 2500L;
    }();
    if (budget > 0) {
        --budget;
        return true;
    }
    return std::hash<std::string_view>{}(input) % 8 == 0;
}

// sed and the runner report each run on standard error; the fuzzer's own
// report must stay readable.
void quiet_sed(std::vector<std::string> args)
{
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    close(null);
    run_sed(std::move(args));
    dup2(saved, STDERR_FILENO);
    close(saved);
}

void check_user_line_edit(const std::string &user, const std::string &peer)
{
    std::string path = fuzz::scratch_path("peer");
    fuzz::write_whole(path, peer);
    quiet_sed({"-i", user_line_edit(user), path});
    fuzz::require(fuzz::read_whole(path) == ref::after_user_line_edit(peer, user),
                  "the user line edit changes just the quoted name of user lines");
}

void check_client_lines_deletion(const std::string &user, const std::string &secrets)
{
    auto expression = client_lines_deletion(user);
    bool holdable = user.find_first_of("\"\n") == std::string::npos;
    fuzz::require(expression.has_value() == holdable, "a deletion for every name a client field can hold");
    if (!expression)
        return;
    std::string path = fuzz::scratch_path("secrets");
    fuzz::write_whole(path, secrets);
    quiet_sed({"-i", "-e", *expression, path});
    std::string after = fuzz::read_whole(path);
    fuzz::require(after == ref::after_client_lines_deletion(secrets, user),
                  "the deletion takes exactly the lines whose client field is the name");
    // The helper's own rule agrees: no line left is the user's.
    for (const auto &line : ref::lines_of(after))
        fuzz::require(!line_matches_user(line, user), "no line of the user's is left");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A name reaches sed inside one argument: it holds no NUL.
    std::string user = in.ConsumeRandomLengthString(48);
    std::erase(user, '\0');
    std::string peer = in.ConsumeRandomLengthString(512);
    std::string secrets = in.ConsumeRemainingBytesAsString();

    auto expression = client_lines_deletion(user);
    fuzz::require(expression.has_value() == (user.find_first_of("\"\n") == std::string::npos),
                  "a deletion for every name a client field can hold");
    if (!sed_this_time({reinterpret_cast<const char *>(data), size}))
        return 0;
    check_user_line_edit(user, peer);
    check_client_lines_deletion(user, secrets);
    return 0;
}
