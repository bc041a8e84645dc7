// SPDX-License-Identifier: GPL-2.0-or-later
// The system log holds every daemon's lines, root's own among them, and the
// windows run as a user who may not read it: only pppd's lines are passed
// on. A filter forked from the helper sits between tail and the windows.
#include "helper/helper.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A line longer than this is no line pppd writes: it is dropped whole
// rather than held in memory without end.
constexpr size_t LINE_MAX_BYTES = 16 * 1024;

// The next word of the line from at, skipping the blanks before it; at is
// left behind it.
std::string_view next_word(std::string_view line, size_t &at)
{
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) {
        at = line.size();
        return {};
    }
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos)
        end = line.size();
    std::string_view word = line.substr(at, end - at);
    at = end;
    return word;
}

bool is_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "pppd:" or "pppd[N]:", the tag the system logger writes for pppd.
bool is_pppd_tag(std::string_view tag)
{
    if (tag == "pppd:")
        return true;
    if (!tag.starts_with("pppd[") || !tag.ends_with("]:"))
        return false;
    return is_digits(tag.substr(5, tag.size() - 7));
}

// "daemon.notice": a facility and a level, lower-case letters and digits.
bool is_facility_level(std::string_view word)
{
    size_t dot = word.find('.');
    auto plain = [](std::string_view part) {
        return !part.empty() &&
               part.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string_view::npos;
    };
    return dot != std::string_view::npos && plain(word.substr(0, dot)) && plain(word.substr(dot + 1));
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(size_t(n));
    }
    return true;
}

// The filter's whole life: lines in from tail, pppd's out to the windows,
// until either side ends.
[[noreturn]] void filter_lines(int in, int out)
{
    std::string pending;
    bool dropping = false;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            _exit(0);
        pending.append(chunk, size_t(got));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(pending.data() + start, end + 1 - start);
            if (!dropping && is_pppd_syslog_line(line) && !write_all(out, line))
                _exit(0);
            dropping = false;
        }
        pending.erase(0, start);
        if (pending.size() > LINE_MAX_BYTES) {
            pending.clear();
            dropping = true;
        }
    }
}

} // namespace

bool is_pppd_syslog_line(std::string_view line)
{
    // The time stamp is "Mmm dd hh:mm:ss" (three words) or RFC 3339 (one
    // word, beginning with the year's digits); the host name follows, then
    // (from some loggers) the facility and level, then the program's tag. Text later in the line is the message: any program
    // may write "pppd[1]:" there.
    size_t at = 0;
    std::string_view first = next_word(line, at);
    if (first.empty())
        return false;
    if (!(first[0] >= '0' && first[0] <= '9')) {
        next_word(line, at);
        next_word(line, at);
    }
    std::string_view host = next_word(line, at);
    std::string_view tag = next_word(line, at);
    // Some loggers (busybox syslogd) write the facility and level first.
    if (is_facility_level(tag))
        tag = next_word(line, at);
    return !host.empty() && is_pppd_tag(tag);
}

pid_t start_pppd_line_filter(int in, int &out, std::string &error)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        error = strerror(errno);
        return -1;
    }
    pid_t pid = fork_child(child_role::follower);
    if (pid == 0) {
        // Nothing of the helper's but the two pipe ends stays open here: not
        // the windows' socket, not another child's pipe.
        int null = open("/dev/null", O_RDWR);
        if (dup2(in, STDIN_FILENO) < 0 || dup2(ends[1], STDOUT_FILENO) < 0 ||
            (null >= 0 && dup2(null, STDERR_FILENO) < 0))
            _exit(127);
        close_range(STDERR_FILENO + 1, ~0u, 0);
        filter_lines(STDIN_FILENO, STDOUT_FILENO);
    }
    int fork_error = errno;
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        error = strerror(fork_error);
        return -1;
    }
    out = ends[0];
    return pid;
}
