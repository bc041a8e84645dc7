// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/support.h"
#include "support/sandbox_pids.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>

namespace {

// Gives tests a check of their sandbox, plain file access, process lookup through /proc, the call
// records of the stubs, timed waits and capture of a descriptor. Many of the checks rest on
// read_file, which yields empty text for a file it cannot open, so a vanished process simply fails
// to match. The waits rest on wait_until, which pumps main loop events between polls so that code
// living in the test's own loop can progress.
bool is_sandbox_mount(const std::string &point)
{
    // mountinfo: ... mount-point ... - fstype source options; the last line
    // for a point is the mount on top.
    std::ifstream info("/proc/self/mountinfo");
    bool found = false;
    for (std::string line; std::getline(info, line);) {
        std::istringstream words(line);
        std::string id, parent, dev, root, mount_point;
        words >> id >> parent >> dev >> root >> mount_point;
        if (mount_point != point)
            continue;
        auto dash = line.find(" - ");
        // A varying number of optional fields precedes the separator, so it is searched for rather
        // than counted to. The mount source must be "sandbox": an ordinary tmpfs on /tmp does not
        // pass.
        found = dash != std::string::npos && line.substr(dash).starts_with(" - tmpfs sandbox ");
    }
    return found;
}

} // namespace

bool in_sandbox()
{
    for (const char *point : {"/tmp", "/run", "/etc/ppp", "/home", "/var/log", "/usr/local"})
        if (!is_sandbox_mount(point))
            return false;
    return true;
}

bool machine_root()
{
    std::istringstream map(read_file("/proc/self/uid_map"));
    // With an empty map these keep their 1s, so the comparison below fails instead of reading as
    // root.
    unsigned long inside = 1, outside = 1, count = 0;
    map >> inside >> outside >> count;
    return geteuid() == 0 && inside == 0 && outside == 0 && count == 4294967295UL;
}

testing::AssertionResult journald_runs()
{
    const char *pid = getenv("CORVANE_JOURNALD_PID");
    if (pid == nullptr)
        return testing::AssertionFailure() << "the sandbox started no journald (--journald)";
    // comm, then the state after it: a zombie has ended too.
    std::string stat = read_file(std::string("/proc/") + pid + "/stat");
    // The last ") " closes the name even if the name holds one itself. In "812 (systemd-journal) S
    // 1" it is at 20 and the state letter at 22. Checking the name as well rules out another
    // program that took over the pid.
    auto end = stat.rfind(") ");
    if (stat.starts_with(std::string(pid) + " (systemd-journal) ") && end != std::string::npos &&
        end + 2 < stat.size() && stat[end + 2] != 'Z')
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "journald (pid " << pid << ") is gone; its log:\n"
                                       << read_file("/tmp/stubs/journald.log");
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text)
{
    // Truncating keeps an existing file's inode, mode and owner. A failed open is not reported
    // here.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void append_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

bool file_exists(const std::string &path)
{
    // lstat counts a dangling link as existing.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

int dead_pid()
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Reaping the child frees its pid, so not even a zombie is left under the number returned.
    waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<int> sandbox_processes(const std::string &cmdline_part)
{
    return sandbox_pids([&](const std::filesystem::path &entry) {
        // Arguments in cmdline are separated by NUL bytes, not spaces, so a part must lie within
        // one argument: "pppd call" would not match the two words.
        return read_file(entry / "cmdline").find(cmdline_part) != std::string::npos;
    });
}

namespace {

// A field of /proc/PID/status, as text; empty when absent.
std::string status_field(int pid, const std::string &name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ":")) {
            // For "Umask:\t0022" the search starts at 6, just past the colon, and the value at 7.
            size_t at = line.find_first_not_of(" \t", name.size() + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "";
}

} // namespace

int own_helper_pid()
{
    // A dialer under test may have a helper of its own; only a direct child of this process
    // counts, and 0 means there is none.
    for (int pid : sandbox_processes("corvane-helper"))
        if (status_field(pid, "PPid") == std::to_string(getpid()))
            return pid;
    return 0;
}

int process_umask(int pid)
{
    std::string mask = status_field(pid, "Umask");
    // The field is octal: "0022" becomes 18, which is 022.
    return mask.empty() ? -1 : std::stoi(mask, nullptr, 8);
}

std::vector<std::string> stub_calls(const std::string &name)
{
    std::vector<std::string> lines;
    std::ifstream in("/tmp/stubs/" + name + ".calls");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> stub_calls_after(const std::string &name, size_t count, int timeout_ms)
{
    // The wait's result is dropped: after a timeout the caller gets the calls made so far and must
    // check their number.
    wait_until([&] { return stub_calls(name).size() >= count; }, timeout_ms);
    return stub_calls(name);
}

void clear_stub_calls()
{
    for (const char *n : {"pppd", "poff", "share", "defroute", "pppoecount.sh"})
        unlink(("/tmp/stubs/" + std::string(n) + ".calls").c_str());
}

void pump_events()
{
    // With no display there are no GTK events to ask for, so the default GLib context is run
    // directly, without blocking.
    if (gdk_display_get_default() == nullptr) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return;
    }
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

bool wait_until(const std::function<bool()> &pred, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The predicate is tried before the clock, so a condition that already holds succeeds even
    // with a timeout of 0.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump_events();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string read_until(int fd, const std::string &text)
{
    std::string got;
    // Without this the inner read would block once the pipe is drained, and the time limit could
    // not take effect. The flag stays set on the descriptor afterwards.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    wait_until([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            got.append(chunk, size_t(n));
        // The search covers everything received, so a text split between two reads is still found;
        // on timeout the partial output is returned.
        return got.find(text) != std::string::npos;
    }, 20000);
    return got;
}

output_capture::output_capture(int fd) : fd_(fd), saved_(-1)
{
    char tmpl[] = "/tmp/capture.XXXXXX";
    int out = mkstemp(tmpl);
    path_ = tmpl;
    // Output buffered earlier belongs to the old destination and must leave before the descriptor
    // is switched.
    fflush(stdout);
    fflush(stderr);
    // dup2 closes what fd_ referred to, so this copy is what the destructor can restore.
    saved_ = dup(fd_);
    dup2(out, fd_);
    close(out);
}

output_capture::~output_capture()
{
    // Flushed while fd_ still leads to the file; later, captured text would spill into the
    // restored output.
    fflush(stdout);
    fflush(stderr);
    dup2(saved_, fd_);
    close(saved_);
    unlink(path_.c_str());
}

std::string output_capture::text()
{
    // Text still in the stdio buffers is not in the file yet. Reading by path leaves the writer's
    // offset alone, so capture continues afterwards.
    fflush(stdout);
    fflush(stderr);
    return read_file(path_);
}
