// Stands in for the dialer beside a launcher under test. Writes how it was
// started to /tmp/launcher-record/run: its real, effective and saved user
// ids, its file-creation mask, what it does with SIGCHLD, each argument and
// each environment entry, one per line. The record appears in one step, so a reader never sees half.
// While /tmp/launcher-record/hold exists it waits (at most 20 seconds)
// before writing, so a test can see whether the launcher waited for it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const std::string dir = "/tmp/launcher-record";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (access((dir + "/hold").c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    uid_t r, e, s;
    getresuid(&r, &e, &s);
    mode_t mask = umask(0);
    std::string tmp = dir + "/run." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        perror(tmp.c_str());
        return 1;
    }
    fprintf(f, "uid %u %u %u\n", r, e, s);
    fprintf(f, "umask %03o\n", static_cast<unsigned>(mask));
    struct sigaction chld;
    sigaction(SIGCHLD, nullptr, &chld);
    fprintf(f, "sigchld %s\n", chld.sa_handler == SIG_IGN ? "ignored" : "default");
    for (int i = 0; i < argc; ++i)
        fprintf(f, "arg %s\n", argv[i]);
    for (char **env = environ; *env != nullptr; ++env)
        fprintf(f, "env %s\n", *env);
    if (fclose(f) != 0 || rename(tmp.c_str(), (dir + "/run").c_str()) != 0) {
        perror(tmp.c_str());
        return 1;
    }
    return 0;
}
