// SPDX-License-Identifier: GPL-2.0-or-later
// Processes, time and figures for the whole-program benchmark.
#include "perf.h"
#include "support/sandbox_pids.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Launches and stops the programs being timed, samples their CPU time, memory and log position
// from /proc, and turns samples into recorded figures. A run goes from start_child, through
// read_available and await while the program works, to stop_child, which must get the same child
// record back. Timings come from a monotonic clock, so changes to the wall clock do not disturb
// them. Errors that make a run pointless end the whole process through fail.
double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void sleep_ms(double ms)
{
    timespec ts{time_t(ms / 1000), long(std::fmod(ms, 1000.0) * 1e6)};
    // An interrupted nanosleep writes the time left back into ts, so a signal does not shorten the
    // wait. For 2.5 ms, ts starts as 0 s and 2,500,000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

[[noreturn]] void fail(const std::string &message)
{
    fprintf(stderr, "corvane_perf: %s\n", message.c_str());
    exit(1);
}

void await(const char *what, double timeout_ms, const std::function<bool()> &cond)
{
    double deadline = now_ms() + timeout_ms;
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout.
    while (!cond()) {
        if (now_ms() > deadline)
            fail(std::string("gave up waiting for ") + what + " after " +
                 std::to_string(int(timeout_ms / 1000)) + " s");
        sleep_ms(2);
    }
}

namespace {

// An empty path means /dev/null. If the open fails, fd keeps its old target.
void redirect(int fd, const std::string &path)
{
    int to = open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (to >= 0) {
        dup2(to, fd);
        close(to);
    }
}

std::string read_text(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

child start_child(const std::vector<std::string> &argv, bool pipe_out, const std::string &err_path)
{
    int fds[2] = {-1, -1};
    // Close-on-exec keeps both original ends out of the started program; the copy dup2 puts on
    // descriptor 1 lacks the flag and survives.
    if (pipe_out && pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe: " + std::string(strerror(errno)));
    fflush(stdout);
    child c;
    c.pid = fork();
    if (c.pid < 0)
        fail("fork: " + std::string(strerror(errno)));
    if (c.pid == 0) {
        if (pipe_out)
            dup2(fds[1], 1);
        else
            redirect(1, "");
        redirect(2, err_path);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        // The environment is changed after the fork, so the benchmark's own stays as it was.
        setenv("LC_ALL", "C", 1);
        setenv("LANG", "C", 1);
        // No accessibility bridge: it is not what a user's start costs.
        setenv("NO_AT_BRIDGE", "1", 1);
        unsetenv("GTK_MODULES");
        // stdbuf's preloaded library comes before the sanitizer's runtime
        // in a sanitizer build; that order is harmless here.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 0);
        // Ignored signals stay ignored across exec, so the defaults are put back first.
        signal(SIGCHLD, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // execv does no PATH search, so argv[0] must be a path to the program. If it fails, the
        // child ends with status 127.
        execv(args[0], args.data());
        _exit(127);
    }
    if (pipe_out) {
        // While the parent held this write end, reads would never report end of file.
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        c.out_fd = fds[0];
    }
    return c;
}

void stop_child(child &c)
{
    if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        // Reaping after the kill leaves no zombie behind.
        waitpid(c.pid, nullptr, 0);
    }
    if (c.out_fd >= 0)
        close(c.out_fd);
    c = child{};
}

// Needs a non-blocking descriptor. True means the pipe is drained for now but still open; false
// means end of file or a read error, and text read before that is still appended.
bool read_available(int fd, std::string &into)
{
    char chunk[65536];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            into.append(chunk, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && errno == EAGAIN;
    }
}

// Sums the first schedstat field, time on the CPU, over the threads alive now; threads that have
// ended no longer count.
long long cpu_ns(pid_t pid)
{
    long long total = 0;
    std::error_code ec;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long ns = 0;
        if (in >> ns)
            total += ns;
    }
    return total;
}

long rss_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

std::vector<pid_t> sandbox_processes(const std::string &cmdline)
{
    return sandbox_pids([&](const fs::path &entry) {
        std::string words = read_text(entry / "cmdline");
        std::replace(words.begin(), words.end(), '\0', ' ');
        if (!words.empty() && words.back() == ' ')
            words.pop_back();
        // A '*' in the pattern stands for any one word.
        size_t star = cmdline.find('*');
        // The length test stops prefix and suffix from overlapping, and the last test lets the
        // star cover no space. With "app * x", "app foo x" matches because the first space from
        // index 4 is at 7, which is 9 - 2; "app a b x" has it at 5 and fails.
        bool same = star == std::string::npos
                        ? words == cmdline
                        : words.size() >= cmdline.size() - 1 &&
                              words.starts_with(cmdline.substr(0, star)) &&
                              words.ends_with(cmdline.substr(star + 1)) &&
                              words.find(' ', star) == words.size() - (cmdline.size() - star - 1);
        return same;
    });
}

// The path is compared with the link text in /proc, so it must be absolute and free of symlinks.
// The size is read before the offsets, so growth after that is not considered.
bool follows_to_end(pid_t pid, const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::string dir = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (const auto &fd : fs::directory_iterator(dir + "/fd", ec)) {
        std::error_code gone;
        if (fs::read_symlink(fd.path(), gone) != path || gone)
            continue;
        std::ifstream info(dir + "/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);)
            if (line.rfind("pos:", 0) == 0 && atoll(line.c_str() + 4) >= st.st_size)
                return true;
    }
    return false;
}

void record(const std::string &figures_file, const figure &f)
{
    FILE *out = fopen(figures_file.c_str(), "a");
    if (!out)
        fail("cannot append to " + figures_file);
    // Fields are split by tabs, one figure a line, so the strings must hold neither tabs nor
    // newlines.
    fprintf(out, "%s\t%s\t%.6g\t%.6g\t%s\t%s\n", f.name.c_str(), f.unit.c_str(), f.corvane,
            f.baseline, f.baseline_name.c_str(), f.goal.c_str());
    fclose(out);
    printf("  %-46s %10.4g %-5s (baseline %s: %.4g)\n", f.name.c_str(), f.corvane, f.unit.c_str(),
           f.baseline_name.empty() ? "-" : f.baseline_name.c_str(), f.baseline);
    fflush(stdout);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // Nearest rank: the value below which p of the samples lie.
    size_t rank = size_t(std::ceil(p / 100.0 * values.size()));
    // Ranks count from 1. Ten samples at p = 95 give ceil(9.5) = 10, index 9; the clamp lifts p =
    // 0 to the smallest sample.
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// With an even count this is the lower middle value, not an average: 1, 2, 3, 4 gives 2. No
// samples give NAN.
double median(std::vector<double> values)
{
    return percentile(std::move(values), 50);
}
