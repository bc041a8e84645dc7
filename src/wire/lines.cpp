// Reading text files line by line, each line whole whatever its length.
#include "wire/resources.h"

#include <cstdlib>

#include <sys/types.h>

namespace {

// getline's buffer, grown by getline itself and released with the scope.
struct line_buffer {
    char *data = nullptr;
    size_t capacity = 0;
    ~line_buffer() { std::free(data); }
};

} // namespace

bool read_lines(FILE *in, const std::function<bool(std::string_view)> &each_line)
{
    line_buffer line;
    ssize_t n;
    while ((n = getline(&line.data, &line.capacity, in)) >= 0)
        if (!each_line(std::string_view(line.data, static_cast<size_t>(n))))
            break;
    return !std::ferror(in);
}
