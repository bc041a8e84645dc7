// SPDX-License-Identifier: GPL-2.0-or-later
// The command runner: starts programs (poff, sed, the helper scripts) as
// children of the helper, waiting for them and their exit status or not.
#include "corvane_paths.h"
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/resources.h"

#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The runner's one path: the words are started as a child of the helper
// (which makes the vector the exec takes), waited for or not.
int run_words(std::vector<std::string> args, char *const envp[], int mode)
{
    const std::string program = args.at(0);
    std::string error;
    pid_t pid = start_child(std::move(args), envp, child_role::other, nullptr, error);
    if (pid < 0) {
        fprintf(stderr, "my_exec:fork():%s \n", error.c_str());
        return -1;
    }
    if (mode == 1)
        return pid;
    if (mode != 0)
        return -2;
    // The caller reads what the child wrote, and its real exit status.
    errno = 0;
    int status = wait_child(pid);
    if (status == -2) {
        fprintf(stderr, "My_exec():%s .\n", strerror(errno));
        return -2;
    }
    fprintf(stderr, "My_exec():%s Normal exit .\n", program.c_str());
    return status;
}

} // namespace

int My_exec(char *const argv[], int mode)
{
    return exec_in_env(argv, nullptr, mode);
}

int exec_in_env(char *const argv[], char *const envp[], int mode)
{
    std::vector<std::string> args;
    for (char *const *a = argv; *a != nullptr; ++a)
        args.emplace_back(*a);
    return run_words(std::move(args), envp, mode);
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

int exec_args(std::vector<std::string> args, int mode)
{
    return run_words(std::move(args), nullptr, mode);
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
    return run_words(std::move(args), env.get(), mode);
}

int run_helper_script(const std::vector<std::string> &args, int mode)
{
    std::vector<std::string> argv = args;
    argv[0] = std::string(SCRIPTS_FOLDER) + "/" + args[0];
    return exec_args(std::move(argv), mode);
}
