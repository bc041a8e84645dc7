// SPDX-License-Identifier: GPL-2.0-or-later
// What both the windows and the helper stand on: owning handles for the C
// resources they open, so that no function needs a close or free on each of
// its return paths, the two ways of opening a file that hand such a handle
// out, the line reader, the command-line splitter and the vector an exec
// takes.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

struct file_closer {
    void operator()(FILE *f) const { if (f) std::fclose(f); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

struct dir_closer {
    void operator()(DIR *d) const { if (d) closedir(d); }
};
using unique_dir = std::unique_ptr<DIR, dir_closer>;

struct g_freer {
    void operator()(void *p) const { g_free(p); }
};
using unique_gchar = std::unique_ptr<gchar, g_freer>;

struct strv_freer {
    void operator()(gchar **v) const { g_strfreev(v); }
};
using unique_strv = std::unique_ptr<gchar *, strv_freer>;

struct error_freer {
    void operator()(GError *e) const { if (e) g_error_free(e); }
};
using unique_error = std::unique_ptr<GError, error_freer>;

// An owned descriptor, closed when the handle goes.
class unique_fd {
public:
    explicit unique_fd(int fd = -1) : fd_(fd) {}
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// A stream over a descriptor opened with flags stdio has no mode for. The
// descriptor is owned either way: it is closed when no stream can be made.
inline unique_file stream_of(int fd, const char *mode)
{
    if (fd < 0)
        return nullptr;
    unique_file file(fdopen(fd, mode));
    if (!file) {
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

// Creates a file for writing that did not exist, never through an entry
// already at the path (a planted link included). Null, with errno set, when
// that fails; a file created but left without a stream is removed again.
inline unique_file create_new_file(const char *path, mode_t mode)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    unique_file file = stream_of(fd, "w");
    if (!file) {
        int error = errno;
        unlink(path);
        errno = error;
    }
    return file;
}

// The most the dialer and the helper read of a text file another program
// wrote (a peer or secrets file, the count log): far beyond any real one,
// small enough to read in a moment.
inline constexpr off_t TEXT_FILE_MAX = 4 * 1024 * 1024;

// Opens a text file for reading without ever waiting on it: only a regular
// file of at most max_size bytes. Anything else (a FIFO, a device, a
// directory, a larger file, a link when links are not followed) is refused:
// null, with errno set and why holding the reason for a diagnostic line.
unique_file open_text_file(const char *path, off_t max_size, std::string &why,
                           bool follow_links = true);

// Hands each line of the stream, line end included, to each_line until it
// answers false or the stream ends. Answers false when reading failed. The
// text behind each line's data ends in a terminator, as a C string.
bool read_lines(FILE *in, const std::function<bool(std::string_view)> &each_line);

// Splits a line into the one program-wide argument vector (at most 16 words,
// the terminator, then the private copy of the line). Not reentrant.
char **get_args(const char *line);
void free_args(char **argv);

// The null-terminated vector an exec takes, over the strings, which must
// outlive it and stay unchanged while it is used.
inline std::vector<char *> c_pointers(std::vector<std::string> &texts)
{
    std::vector<char *> pointers;
    for (auto &t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}
