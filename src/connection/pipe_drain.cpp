// SPDX-License-Identifier: GPL-2.0-or-later
// The pipes of the children the helper started for us (pppd and tail):
// what they write that nobody reads is still taken from them.
#include "connection/connection.h"

#include <cerrno>

#include <unistd.h>

#include <glib.h>

namespace {

gboolean on_drain_ready(GIOChannel *channel, GIOCondition, gpointer)
{
    char chunk[4096];
    ssize_t got;
    do {
        got = read(g_io_channel_unix_get_fd(channel), chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return FALSE;   // the writer is gone: the watch ends and closes fd
    copy_to_stderr(chunk, static_cast<size_t>(got));
    return TRUE;
}

} // namespace

void copy_to_stderr(const char *data, size_t size)
{
    for (size_t done = 0; done < size;) {
        ssize_t put = write(STDERR_FILENO, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;      // a closed standard error must not stop the draining
        done += static_cast<size_t>(put);
    }
}

void drain_to_stderr(int fd)
{
    if (fd < 0)
        return;
    GIOChannel *channel = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(channel, TRUE);
    g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_drain_ready, nullptr);
    // The watch holds the only reference from here on.
    g_io_channel_unref(channel);
}
