// The pppd the helper starts for the dialer: its two output pipes are read (pppd writes
// its messages there until it detaches, and its errors), and their end is
// the moment to ask whether any pppd for the profile is left.
#include "connection/connection.h"

#include <cerrno>
#include <memory>
#include <string>

#include <dirent.h>
#include <unistd.h>

#include <glib.h>

#include "wire/resources.h"

namespace {

// One output pipe of one attempt's pppd; the line not yet ended is kept.
struct pppd_output {
    unsigned attempt_number;
    bool is_stderr;
    std::string partial;
};

constexpr guint GONE_CHECK_SECONDS = 1;

std::string link_target(const std::string &path)
{
    unique_gchar target(g_file_read_link(path.c_str(), nullptr));
    return target ? target.get() : "";
}

// A command line (arguments separated by NULs) runs "pppd call PROFILE".
bool calls_profile(const std::string &cmdline, const std::string &profile)
{
    std::vector<std::string> args;
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        args.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i + 2 < args.size(); ++i) {
        unique_gchar base(g_path_get_basename(args[i].c_str()));
        if (std::string(base.get()) == "pppd" && args[i + 1] == "call" && args[i + 2] == profile)
            return true;
    }
    return false;
}

std::string file_text(const std::string &path)
{
    gchar *raw = nullptr;
    gsize size = 0;
    if (!g_file_get_contents(path.c_str(), &raw, &size, nullptr))
        return "";
    unique_gchar owned(raw);
    return std::string(raw, size);
}

// Whether the process of this /proc directory shares the dialer's mount
// namespace. The namespace link of root's pppd is hidden from a user, but
// its mount table is not: mount ids are unique on the machine, so the same
// table is the same namespace.
bool in_own_namespace(const std::string &dir)
{
    static const std::string own_link = link_target("/proc/self/ns/mnt");
    std::string link = link_target(dir + "/ns/mnt");
    if (!link.empty())
        return link == own_link;
    std::string table = file_text(dir + "/mountinfo");
    return !table.empty() && table == file_text("/proc/self/mountinfo");
}

bool is_current(unsigned number)
{
    return number == attempt.number && attempt.phase == attempt_phase::dialling;
}

// While the attempt has not come up, a pppd that has left its pipes is
// looked for each second; when none is left, the link has ended.
gboolean check_pppd_left(gpointer number)
{
    if (!is_current(GPOINTER_TO_UINT(number)))
        return FALSE;
    if (!pppd_call_pids(attempt.profile).empty())
        return TRUE;
    g_print("pppd call %s has ended .\n", attempt.profile.c_str());
    attempt.pppd_gone = true;
    report_link_end();
    return FALSE;
}

void output_closed(unsigned number)
{
    if (number != attempt.number || --attempt.open_outputs > 0)
        return;
    // A detached pppd has its pipes closed but runs on.
    if (check_pppd_left(GUINT_TO_POINTER(number)))
        g_timeout_add_seconds(GONE_CHECK_SECONDS, check_pppd_left, GUINT_TO_POINTER(number));
}

void take_lines(pppd_output &out)
{
    for (size_t end; (end = out.partial.find('\n')) != std::string::npos;) {
        if (out.attempt_number == attempt.number)
            note_pppd_message(std::string_view(out.partial).substr(0, end), out.is_stderr);
        out.partial.erase(0, end + 1);
    }
}

gboolean on_pppd_output(GIOChannel *channel, GIOCondition, gpointer data)
{
    auto &out = *static_cast<pppd_output *>(data);
    char chunk[4096];
    ssize_t got;
    do {
        got = read(g_io_channel_unix_get_fd(channel), chunk, sizeof chunk);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        if (!out.partial.empty())
            out.partial += '\n';
        take_lines(out);
        output_closed(out.attempt_number);
        return FALSE;   // the watch ends and closes the pipe
    }
    copy_to_stderr(chunk, static_cast<size_t>(got));
    out.partial.append(chunk, static_cast<size_t>(got));
    take_lines(out);
    return TRUE;
}

void watch_output(int fd, bool is_stderr)
{
    auto out = std::make_unique<pppd_output>(pppd_output{attempt.number, is_stderr, {}});
    GIOChannel *channel = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(channel, TRUE);
    ++attempt.open_outputs;
    g_io_add_watch_full(channel, G_PRIORITY_DEFAULT, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                        on_pppd_output, out.release(),
                        [](gpointer data) { std::unique_ptr<pppd_output>(static_cast<pppd_output *>(data)); });
    // The watch holds the only reference from here on.
    g_io_channel_unref(channel);
}

} // namespace

void watch_pppd_outputs(int out_fd, int err_fd)
{
    watch_output(out_fd, false);
    watch_output(err_fd, true);
}

std::vector<int> pppd_call_pids(const std::string &profile)
{
    // A pppd in another mount namespace (a container) reads another
    // /etc/ppp: its peer of the same name is not this profile. Command lines
    // are open to every user, so the windows look for themselves.
    std::vector<int> ids;
    unique_dir proc(opendir("/proc"));
    while (proc) {
        struct dirent *entry = readdir(proc.get());
        if (entry == nullptr)
            break;
        std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string dir = "/proc/" + name;
        if (calls_profile(file_text(dir + "/cmdline"), profile) && in_own_namespace(dir))
            ids.push_back(std::stoi(name));
    }
    return ids;
}
