// SPDX-License-Identifier: GPL-2.0-or-later
// The online test over a fuzzed /proc/net/pppoe: a session is any line but
// the heading.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "reference.h"
#include "common/common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string table(reinterpret_cast<const char *>(data), size);
    std::string path = fuzz::scratch_path("pppoe");
    fuzz::write_whole(path, table);
    fuzz::require(pppoe_table_lists_session(path.c_str()) == ref::table_lists_session(table),
                  "a session is a line without the heading's word");
    return 0;
}
