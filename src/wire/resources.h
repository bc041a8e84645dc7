// Owning handles for the C resources the dialer opens, so that no function
// needs a close or free on each of its return paths, and the two ways of
// opening a file that hand such a handle out.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

struct error_freer {
    void operator()(GError *e) const { if (e) g_error_free(e); }
};
using unique_error = std::unique_ptr<GError, error_freer>;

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
