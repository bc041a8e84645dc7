// SPDX-License-Identifier: GPL-2.0-or-later
// Reading text files line by line, each line whole whatever its length.
#include "common/resources.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

unique_file open_text_file(const char *path, off_t max_size, std::string &why, bool follow_links)
{
    // Non-blocking, so that opening a FIFO or a terminal cannot hang us.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
    int fd = open(path, flags);
    if (fd < 0) {
        int error = errno;
        why = error == ELOOP && !follow_links ? "a symbolic link, not followed" : std::strerror(error);
        errno = error;
        return nullptr;
    }
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
        why = std::strerror(error);
    } else if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        why = S_ISDIR(st.st_mode) ? "a directory" : "not a regular file";
    } else if (st.st_size > max_size) {
        error = EFBIG;
        why = "larger than " + std::to_string(max_size) + " bytes";
    }
    if (error == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
        why = std::strerror(error);
    }
    if (error != 0) {
        close(fd);
        errno = error;
        return nullptr;
    }
    return stream_of(fd, "r");
}
