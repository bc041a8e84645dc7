// The command runner: starts programs (poff, sed, the helper scripts) by
// fork and execv, waiting for them or not.
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wire/resources.h"

#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs in the forked child only: reports the failed exec without touching
// stdio (its locks may be held by a thread that did not survive the fork).
[[noreturn]] void report_exec_failure(const char *path, int error)
{
    const char *text = strerror(error);
    iovec parts[] = {
        {const_cast<char *>("execv() "), 8},
        {const_cast<char *>(path), strlen(path)},
        {const_cast<char *>(":"), 1},
        {const_cast<char *>(text), strlen(text)},
        {const_cast<char *>(" .\n"), 3},
    };
    ssize_t ignored = writev(STDERR_FILENO, parts, 5);
    (void)ignored;
    // _exit, not exit: the dialer's at-exit clean-up (pid file, poff) must
    // never run in a child.
    _exit(error);
}

} // namespace

int My_exec(char *const argv[], int mode)
{
    return exec_in_env(argv, nullptr, mode);
}

int exec_in_env(char *const argv[], char *const envp[], int mode)
{
    int status = 0;
    pid_t pid = fork();
    if (pid == 0) {
        if (envp != nullptr)
            execve(argv[0], argv, envp);
        else
            execv(argv[0], argv);
        report_exec_failure(argv[0], errno);
    }
    if (pid < 0) {
        fprintf(stderr, "my_exec:fork():%s \n", strerror(errno));
        return -1;
    }
    if (mode == 1)
        return pid;
    if (mode != 0)
        return -2;

    // With SIGCHLD ignored the kernel reaps the child itself: the wait only
    // blocks until it has ended and leaves status at 0. A signal caught
    // meanwhile must not end the wait early: the caller reads what the
    // child wrote.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WTERMSIG(status) != 0) {
        fprintf(stderr, "My_exec():%s .\n", strerror(errno));
        return -2;
    }
    fprintf(stderr, "My_exec():%s Normal exit .\n", argv[0]);
    return WEXITSTATUS(status);
}

int exec_line(const char *line, int mode)
{
    char **argv = get_args(line);
    if (argv == nullptr)
        return -1;
    int result = -1;
    if (argv[0] != nullptr)
        result = My_exec(argv, mode);
    free_args(argv);
    return result;
}

namespace {

// A null-terminated vector over the strings, which must outlive it.
std::vector<char *> c_vector(std::vector<std::string> &words)
{
    std::vector<char *> vector;
    for (auto &word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    return vector;
}

} // namespace

int exec_args(std::vector<std::string> args, int mode)
{
    return My_exec(c_vector(args).data(), mode);
}

int exec_args_with(std::vector<std::string> args, const std::vector<std::string> &settings,
                   int mode)
{
    // The child's environment is built before the fork: the child itself
    // may only execute.
    unique_strv env(g_get_environ());
    for (const auto &setting : settings) {
        size_t eq = setting.find('=');
        env.reset(g_environ_setenv(env.release(), setting.substr(0, eq).c_str(),
                                   eq == std::string::npos ? "" : setting.c_str() + eq + 1, TRUE));
    }
    return exec_in_env(c_vector(args).data(), env.get(), mode);
}

int run_helper_script(const std::vector<std::string> &args, int mode)
{
    std::vector<std::string> argv = args;
    argv[0] = std::string(SCRIPTS_FOLDER) + "/" + args[0];
    return exec_args(std::move(argv), mode);
}
