// Stands in for the dialer beside a launcher under test. Writes how it was
// started to /tmp/launcher-record/run, one fact per line: its real,
// effective and saved user ids, its file-creation mask, what it does with
// SIGCHLD, each argument and each environment entry, and the process state
// it was handed: group ids and supplementary groups, blocked and ignored
// signals (as /proc/self/status shows them), working directory, session,
// controlling terminal, every open descriptor and its target, and the soft
// and hard value of each resource limit. The record appears in
// one step, so a reader never sees half.
// While /tmp/launcher-record/hold exists it waits (at most a minute)
// before writing, so a test can see whether the launcher waited for it.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string link_target(const std::string &path)
{
    std::string target(4096, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    return n < 0 ? std::string("?") + strerror(errno) : target.substr(0, static_cast<size_t>(n));
}

// The status fields that say which groups the process has and what it does
// with signals, words joined by single blanks.
std::string status_lines()
{
    const struct {
        const char *field;
        const char *key;
    } wanted[] = {{"Gid:", "gid"}, {"Groups:", "groups"}, {"SigBlk:", "sigblk"}, {"SigIgn:", "sigign"}};
    std::ifstream in("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string field, word, joined;
        words >> field;
        for (const auto &w : wanted) {
            if (field != w.field)
                continue;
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
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
    fields >> state >> ppid >> pgrp >> session >> tty_nr;
    std::string out = "pid " + std::to_string(getpid()) + "\n";
    out += "sid " + std::to_string(session) + "\n";
    out += "tty_nr " + std::to_string(tty_nr) + "\n";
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
        if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d))
            continue;
        out += std::string("fd ") + e->d_name + " " + link_target(std::string("/proc/self/fd/") + e->d_name) + "\n";
    }
    closedir(d);
    return out;
}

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

int main(int argc, char **argv)
{
    const std::string dir = "/tmp/launcher-record";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access((dir + "/hold").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    uid_t r, e, s;
    getresuid(&r, &e, &s);
    mode_t mask = umask(0);
    struct sigaction chld;
    sigaction(SIGCHLD, nullptr, &chld);
    // Everything the process was handed is read before the record's own
    // file adds a descriptor.
    std::string state = status_lines() + session_lines() + "cwd " + link_target("/proc/self/cwd") + "\n" +
        descriptor_lines() + limit_lines();

    std::string tmp = dir + "/run." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        perror(tmp.c_str());
        return 1;
    }
    fprintf(f, "uid %u %u %u\n", r, e, s);
    fprintf(f, "umask %03o\n", static_cast<unsigned>(mask));
    fprintf(f, "sigchld %s\n", chld.sa_handler == SIG_IGN ? "ignored" : "default");
    for (int i = 0; i < argc; ++i)
        fprintf(f, "arg %s\n", argv[i]);
    for (char **env = environ; *env != nullptr; ++env)
        fprintf(f, "env %s\n", *env);
    fputs(state.c_str(), f);
    if (fclose(f) != 0 || rename(tmp.c_str(), (dir + "/run").c_str()) != 0) {
        perror(tmp.c_str());
        return 1;
    }
    return 0;
}
