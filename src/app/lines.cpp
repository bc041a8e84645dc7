// Reading text files line by line, each line whole whatever its length.
#include "app/app.h"

#include <cstdlib>

#include <sys/types.h>

bool read_lines(FILE *in, const std::function<bool(std::string_view)> &each_line)
{
    char *raw = nullptr;
    size_t cap = 0;
    try {
        ssize_t n;
        while ((n = getline(&raw, &cap, in)) >= 0)
            if (!each_line(std::string_view(raw, static_cast<size_t>(n))))
                break;
    } catch (...) {
        std::free(raw);
        throw;
    }
    std::free(raw);
    return !std::ferror(in);
}
