// pppd and tail are started through GLib's spawn with pipes; the helper
// keeps none of their ends: the windows read and drain them.
#include "helper/helper.h"

#include <unistd.h>

#include <glib.h>

#include "wire/resources.h"

int spawn_with_pipes(std::vector<std::string> args, std::vector<int> &fds, std::string &error)
{
    std::vector<gchar *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in_fd = -1, out_fd = -1, err_fd = -1;
    GPid pid = 0;
    GError *raw = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, &pid, &in_fd, &out_fd, &err_fd, &raw)) {
        unique_error failed(raw);
        error = failed->message;
        return -1;
    }
    close(in_fd);
    fds = {out_fd, err_fd};
    return pid;
}
