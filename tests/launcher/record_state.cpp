// SPDX-License-Identifier: GPL-2.0-or-later
#include "record_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failed read gives "?" and the error text in place of a target, so the record still gets its
// line.
std::string link_target(const std::string &path)
{
    std::string target(4096, '\0');
    // readlink adds no terminating null and returns the length it wrote, so the buffer is cut to
    // that: a target of "/tmp" gives n = 4 and the other 4092 bytes are dropped.
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    return n < 0 ? std::string("?") + strerror(errno) : target.substr(0, static_cast<size_t>(n));
}

// The status fields that say which groups and capabilities the process has
// and what it does with signals, words joined by single blanks.
std::string status_lines()
{
    const struct {
        const char *field;
        const char *key;
    } wanted[] = {{"Gid:", "gid"}, {"Groups:", "groups"}, {"SigBlk:", "sigblk"}, {"SigIgn:", "sigign"},
        {"CapPrm:", "capprm"}, {"CapEff:", "capeff"}, {"CapAmb:", "capamb"}};
    std::ifstream in("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string field, word, joined;
        words >> field;
        for (const auto &w : wanted) {
            if (field != w.field)
                continue;
            // Splitting on whitespace turns the tabs of /proc into single blanks: four
            // tab-separated ids of 1000 after "Gid:" become "gid 1000 1000 1000 1000". A field
            // without values keeps its key and the blank after it.
            while (words >> word)
                joined += (joined.empty() ? "" : " ") + word;
            out += std::string(w.key) + " " + joined + "\n";
        }
    }
    return out;
}

// Session id and terminal number from /proc/self/stat, and whether the
// process can open a controlling terminal.
std::string session_lines()
{
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold blanks or a ")", so counting
    // fields starts after the last one. From "12 (a) b) S 1 12 12 0" this leaves "S 1 12 12 0",
    // with the session fourth and the terminal fifth.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
    fields >> state >> ppid >> pgrp >> session >> tty_nr;
    std::string out = "pid " + std::to_string(getpid()) + "\n";
    out += "sid " + std::to_string(session) + "\n";
    out += "tty_nr " + std::to_string(tty_nr) + "\n";
    // O_NOCTTY keeps the probe from changing what it measures; without a controlling terminal the
    // open fails and the error text is recorded.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    out += std::string("dev_tty ") + (fd >= 0 ? "opened" : strerror(errno)) + "\n";
    if (fd >= 0)
        close(fd);
    return out;
}

std::string descriptor_lines()
{
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr)
        return std::string("fd ?") + strerror(errno) + "\n";
    std::string out;
    while (const dirent *e = readdir(d)) {
        // Besides "." and "..", this leaves out the descriptor opendir holds for this very
        // listing.
        if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d))
            continue;
        out += std::string("fd ") + e->d_name + " " + link_target(std::string("/proc/self/fd/") + e->d_name) + "\n";
    }
    closedir(d);
    return out;
}

// Limits are named by resource number, soft value before hard. An unlimited one appears as the
// largest rlim_t value, not as a word.
std::string limit_lines()
{
    std::string out;
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        rlimit lim;
        if (getrlimit(resource, &lim) == 0)
            out += "limit " + std::to_string(resource) + " " + std::to_string(lim.rlim_cur) + " " +
                std::to_string(lim.rlim_max) + "\n";
    }
    return out;
}

} // namespace

namespace recording {

const std::string dir = "/tmp/launcher-record";

std::string process_state(int argc, char **argv)
{
    uid_t r, e, s;
    getresuid(&r, &e, &s);
    // The mask can only be read by setting another, so it is zero for a moment and put back at
    // once, before any file is created.
    mode_t mask = umask(0);
    umask(mask);
    struct sigaction chld;
    // A null new action only queries. An ignored signal stays ignored across exec while a handler
    // does not, so this shows what the starting process passed on.
    sigaction(SIGCHLD, nullptr, &chld);
    std::string out = "uid " + std::to_string(r) + " " + std::to_string(e) + " " + std::to_string(s) + "\n";
    char octal[8];
    snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mask));
    out += std::string("umask ") + octal + "\n";
    out += std::string("sigchld ") + (chld.sa_handler == SIG_IGN ? "ignored" : "default") + "\n";
    for (int i = 0; i < argc; ++i)
        out += std::string("arg ") + argv[i] + "\n";
    for (char **env = environ; *env != nullptr; ++env)
        out += std::string("env ") + *env + "\n";
    // Each of these calls closes what it opened before returning, so descriptor_lines lists none
    // of their files, in whatever order the operands are evaluated.
    return out + status_lines() + session_lines() + "cwd " + link_target("/proc/self/cwd") + "\n" +
        descriptor_lines() + limit_lines();
}

// Errors come back as text too, so a closed descriptor still fills its line. A Unix stream socket
// gives "unix type 1".
std::string socket_kind(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return strerror(errno);
    if (!S_ISSOCK(st.st_mode))
        return "not a socket";
    int domain = 0, type = 0;
    socklen_t size = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0)
        return strerror(errno);
    // getsockopt overwrites size with the length it returned, so it is set afresh for the second
    // call.
    size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return strerror(errno);
    std::string kind = domain == AF_UNIX ? "unix" : "domain " + std::to_string(domain);
    return kind + (type == SOCK_SEQPACKET ? " seqpacket" : " type " + std::to_string(type));
}

// The text goes to a name of its own, made unique by the pid, and is then renamed within the same
// directory. A reader waiting for the final name thus never meets a half-written record, and an
// earlier one is replaced.
bool write_record(const std::string &name, const std::string &text)
{
    std::string tmp = dir + "/" + name + "." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        perror(tmp.c_str());
        return false;
    }
    fputs(text.c_str(), f);
    // fclose flushes the buffered text, so a full disk may show only here; the rename is then not
    // tried.
    if (fclose(f) != 0 || rename(tmp.c_str(), (dir + "/" + name).c_str()) != 0) {
        perror(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace recording
