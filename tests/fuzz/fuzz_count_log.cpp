// SPDX-License-Identifier: GPL-2.0-or-later
// The count log reader over fuzzed logs and user names: the number after
// the first "=" of the last line that holds the name.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "reference.h"
#include "stats/stats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // The user name reaches the reader as a C string.
    std::string user(ref::c_text(in.ConsumeRandomLengthString(32)));
    std::string log = in.ConsumeRemainingBytesAsString();
    std::string path = fuzz::scratch_path("pppoe.log");
    fuzz::write_whole(path, log);
    long total = read_online_total_from(path.c_str(), user.c_str());
    long expected = user.empty() ? 0 : ref::online_total_in(log, user);
    fuzz::require(total == expected, "the user's total");
    return 0;
}
