// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/conn_helpers.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "connection/connection.h"
#include "connection/state.h"
#include "helper/helper.h"
#include "common/resources.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace conn_test {


void make_widgets()
{
    ui_build_form();
    if (!status_window) {
        status_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        status_label = gtk_label_new("");
        gtk_container_add(GTK_CONTAINER(status_window), status_label);
    }
    if (!status_icon)
        status_icon = gtk_status_icon_new_from_stock("gtk-refresh");
}

bool follow_with_tail(const std::string &path)
{
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts tail through a
    // short-lived middle process: it is no child of this one, and nothing
    // here has to reap it.
    std::vector<std::string> args = {TAIL_PROGRAM, "-s1", "-n0", "-F", path};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn is
    // done. The null entry marks the end of the list.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int out_fd = -1, err_fd = -1;
    GError *raw = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                  &pid, nullptr, &out_fd, &err_fd, &raw)) {
        unique_error error(raw);
        fprintf(stderr, "follow_with_tail(): %s\n", error->message);
        return false;
    }
    // Both read ends now belong to the log watcher, so they are not closed here.
    follow_log(out_fd, err_fd);
    return true;
}

void stop_log_watcher()
{
    if (!log_channel)
        return;
    // The descriptor number is taken first, because the channel may be gone once the watch has
    // ended; the wait below needs just the number.
    int fd = g_io_channel_unix_get_fd(log_channel);
    // The check for a positive pid matters: kill(0) would signal this process's whole group.
    if (int pid = read_follower(); pid > 0)
        kill(pid, SIGTERM);
    // The watch ends at tail's end of file and closes the pipe with it.
    wait_until([fd] { return fcntl(fd, F_GETFD) == -1; });
    log_channel = nullptr;
}

int read_follower()
{
    // Both ends of a pipe have the same device and inode numbers. The follower is therefore the
    // process whose descriptor 1 matches the watcher's read end, whatever other tails run in the
    // sandbox.
    struct stat read_end;
    if (!log_channel || fstat(g_io_channel_unix_get_fd(log_channel), &read_end) != 0)
        return 0;
    std::vector<int> pids = sandbox_processes(TAIL_PROGRAM);
    for (int pid : sandbox_processes(JOURNALCTL_PROGRAM))
        pids.push_back(pid);
    for (int pid : pids) {
        struct stat write_end;
        std::string out = "/proc/" + std::to_string(pid) + "/fd/1";
        if (stat(out.c_str(), &write_end) == 0 && write_end.st_dev == read_end.st_dev &&
            write_end.st_ino == read_end.st_ino)
            return pid;
    }
    return 0;
}

void forget_attempt()
{
    // Assigning a fresh dial_attempt would reset the number as well, so it is carried across.
    unsigned number = attempt.number;
    attempt = dial_attempt{};
    attempt.number = number;
}

void end_stub_pppds()
{
    for (int pid : sandbox_processes("/usr/sbin/pppd"))
        kill(pid, SIGTERM);
    wait_until([] { return sandbox_processes("/usr/sbin/pppd").empty(); });
    // A playback outlives the stand-in it was started by: its lines would
    // reach the next test's log.
    for (int pid : sandbox_processes("/tmp/stubs/playback"))
        kill(pid, SIGTERM);
    wait_until([] { return sandbox_processes("/tmp/stubs/playback").empty(); });
    // The list must go too, or its old pids could be matched with later processes.
    unlink("/tmp/stubs/pppd.detached");
}

std::vector<int> detached_stub_pppds()
{
    const std::vector<int> running = sandbox_processes("/usr/sbin/pppd");
    std::vector<int> detached;
    std::istringstream listed(read_file("/tmp/stubs/pppd.detached"));
    // Keeps the listed pids that still run. With 40, 12 and 33 listed and 12, 40 and 51 running,
    // the result is 12, 40: 33 has ended and 51 never detached.
    for (int pid; listed >> pid;)
        if (std::find(running.begin(), running.end(), pid) != running.end())
            detached.push_back(pid);
    std::sort(detached.begin(), detached.end());
    return detached;
}

void every_tick(std::function<bool()> step)
{
    using step_fn = std::function<bool()>;
    // The step moves to the heap because the timer outlives this call. GLib holds the released
    // pointer, and the destroy callback deletes it once step() has returned false and the timer is
    // removed.
    auto owned = std::make_unique<step_fn>(std::move(step));
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 20,
        [](gpointer data) -> gboolean { return (*static_cast<step_fn *>(data))(); },
        owned.release(), [](gpointer data) { std::unique_ptr<step_fn>(static_cast<step_fn *>(data)); });
}

int fd_count()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count - 1;   // the listing's own descriptor
}

std::string fd_listing()
{
    // Unlike fd_count(), this leaves the listing's own descriptor in, so it has one line more than
    // that count.
    std::string list;
    unique_dir dir(opendir("/proc/self/fd"));
    while (dirent *e = dir ? readdir(dir.get()) : nullptr) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        std::vector<char> target(4096);
        // readlink() adds no terminating null, so the text is built from the returned length.
        ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
        list += std::string(e->d_name) + " -> " + (n > 0 ? std::string(target.data(), n) : "?") + "\n";
    }
    return list;
}

std::string tray_stock()
{
    // The stock name is null when the icon shows no stock image; the result is then "".
    const gchar *stock = gtk_status_icon_get_stock(status_icon);
    return stock ? stock : "";
}

} // namespace conn_test
