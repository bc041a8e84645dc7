// The command runner: splits a command line into an argument vector and
// starts programs (poff, sed, the helper scripts) by fork and execv.
#include "app/app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int max_words = 16;
// The words, their terminator, then the private copy of the line they point
// into. One table for the whole program: a vector lives until the next split.
char *arg_table[max_words + 2];

bool is_separator(char c)
{
    return c == '\'' || c == ' ' || c == '\n';
}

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

char **get_args(const char *line)
{
    if (line == nullptr || line[0] == '\0')
        return nullptr;
    size_t size = strlen(line) + 1;
    auto *copy = static_cast<char *>(malloc(size));
    if (copy == nullptr) {
        int error = errno;
        fprintf(stderr, "get_args():malloc():%s .\n", strerror(error));
        exit(error);
    }
    memcpy(copy, line, size);

    int count = 0;
    bool quoted = false;
    if (copy[0] != ' ' && copy[0] != '\n')
        arg_table[count++] = copy;
    for (char *p = copy; *p != '\0'; ++p) {
        char c = *p;
        if (quoted && c != '\'')
            continue;
        if (c == '\'')
            quoted = !quoted;
        else if (c != ' ' && c != '\n')
            continue;
        *p = '\0';
        // A newline ends a word without starting one; the end of the copy
        // counts as a word start, so a trailing blank gives an empty word.
        if (c == '\n' || is_separator(p[1]))
            continue;
        if (count == max_words)
            break;
        arg_table[count++] = p + 1;
    }
    arg_table[count] = nullptr;
    arg_table[count + 1] = copy;
    return arg_table;
}

void free_args(char **argv)
{
    if (argv == nullptr)
        return;
    while (*argv != nullptr)
        ++argv;
    free(argv[1]);
    argv[1] = nullptr;
}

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
    // blocks until it has ended and leaves status at 0.
    waitpid(pid, &status, 0);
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
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto &s : settings)
            replaced = replaced || name_of(*e) == name_of(s);
        if (!replaced)
            env.emplace_back(*e);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return exec_in_env(c_vector(args).data(), c_vector(env).data(), mode);
}
