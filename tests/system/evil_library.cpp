// SPDX-License-Identifier: GPL-2.0-or-later
// What an attacker hands GTK through the X settings of their own display:
// a GTK module, or a theme engine named by a theme's gtkrc. Loading it is
// enough for its code to run; it notes who ran it, and as root it would also
// leave a file only root could create there.
#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The file this copy of the library was loaded from: the same library is
// installed under several names, and the test tells them apart.
std::string own_file()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&own_file), &info) == 0 || info.dli_fname == nullptr)
        return "?";
    return info.dli_fname;
}

// One write to a file opened for appending: lines of several loads never
// interleave.
void note_load()
{
    std::string line = "loaded uid=" + std::to_string(geteuid()) + " pid=" + std::to_string(getpid()) +
        " file=" + own_file() + "\n";
    int fd = open("/tmp/evil/loaded", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    if (write(fd, line.data(), line.size()) < 0)
        perror("evil library: write()");
    close(fd);
}

// A root-owned file in the attacker's directory: the proof that the
// attacker's code ran as root.
void leave_root_mark()
{
    if (geteuid() != 0)
        return;
    int fd = open("/tmp/evil/root-was-here", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

__attribute__((constructor)) void on_load()
{
    note_load();
    leave_root_mark();
}

} // namespace
