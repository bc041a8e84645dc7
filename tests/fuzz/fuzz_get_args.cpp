// SPDX-License-Identifier: GPL-2.0-or-later
// The command-line splitter against its rules written out again: the same
// words, never more than 16, the terminator and the private copy in their
// slots, and (under AddressSanitizer) no read past the copy.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "reference.h"
#include "common/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The line lives in a buffer of exactly its size plus the terminator, so
    // a read past either is caught.
    std::string line(reinterpret_cast<const char *>(data), size);
    auto expected = ref::split_words(line);
    char **argv = get_args(line.c_str());
    if (argv == nullptr) {
        fuzz::require(ref::c_text(line).empty(), "only an empty line gives no vector");
        return 0;
    }
    size_t count = 0;
    while (argv[count] != nullptr) {
        fuzz::require(count < 16, "at most 16 words");
        ++count;
    }
    fuzz::require(count == expected.size(), "as many words as the rules cut");
    char *copy = argv[count + 1];
    size_t copy_size = strlen(line.c_str()) + 1;
    fuzz::require(copy != nullptr, "the copy follows the terminator");
    for (size_t i = 0; i < count; ++i) {
        fuzz::require(argv[i] >= copy && argv[i] < copy + copy_size, "every word lies in the copy");
        fuzz::require(expected[i] == argv[i], "every word as the rules cut it");
    }
    free_args(argv);
    fuzz::require(argv[count + 1] == nullptr, "the copy's slot is cleared when freed");
    return 0;
}
