// SPDX-License-Identifier: GPL-2.0-or-later
// The process runner: every program the helper runs (pppd, poff, sed, tail,
// journalctl, the helper scripts) is forked and executed here as a child in
// the helper's record, waited for or not, and its end told as it was.
#include "corvane_paths.h"
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <glib.h>

#include "common/resources.h"

namespace {

// Runs in the forked child only: reports the failed exec without touching
// stdio (its locks may be held by a thread that did not survive the fork),
// and hands the error number to the parent on its close-on-exec pipe.
[[noreturn]] void report_exec_failure(const char *path, int error, int status_pipe)
{
    ssize_t told = write(status_pipe, &error, sizeof error);
    (void)told;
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
    _exit(error);
}

void close_end(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void close_pipe(int ends[2])
{
    close_end(ends[0]);
    close_end(ends[1]);
}

// The pipes a run needs, all made before the fork: the child keeps only the
// write ends (of its output, when the caller takes it, as its standard output
// and error), and the status pipe, closed by a successful exec, on which an
// error number read means the program never ran.
struct run_pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    int status[2] = {-1, -1};

    bool make(bool output)
    {
        if (output && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0))
            return false;
        return pipe2(status, O_CLOEXEC) == 0;
    }
    void close_all()
    {
        close_pipe(out);
        close_pipe(err);
        close_pipe(status);
    }
};

// The child's environment: the helper's own with each "NAME=value" of the
// settings in place of the helper's value of NAME; none (the helper's own,
// as it is) without settings. Built before the fork: the child itself may
// only execute.
unique_strv child_environment(const std::vector<std::string> &settings)
{
    if (settings.empty())
        return nullptr;
    unique_strv env(g_get_environ());
    for (const auto &setting : settings) {
        size_t eq = setting.find('=');
        env.reset(g_environ_setenv(env.release(), setting.substr(0, eq).c_str(),
                                   eq == std::string::npos ? "" : setting.c_str() + eq + 1, TRUE));
    }
    return env;
}

[[noreturn]] void exec_in_child(std::vector<char *> &argv, char *const envp[], run_pipes &pipes,
                                bool output)
{
    if (output && (dup2(pipes.out[1], STDOUT_FILENO) < 0 || dup2(pipes.err[1], STDERR_FILENO) < 0))
        _exit(127);
    if (envp != nullptr)
        execve(argv[0], argv.data(), envp);
    else
        execv(argv[0], argv.data());
    report_exec_failure(argv[0], errno, pipes.status[1]);
}

// The error number the child sent before it ended, 0 when its exec worked.
int exec_error_of(run_pipes &pipes)
{
    int exec_error = 0;
    ssize_t told;
    do {
        told = read(pipes.status[0], &exec_error, sizeof exec_error);
    } while (told < 0 && errno == EINTR);
    close_pipe(pipes.status);
    return told == sizeof exec_error ? exec_error : 0;
}

// Forks and executes the run's program, recorded as a child of its role
// until it is reaped: started, with the child's id, or not_started with the
// error's text. A program run with its output taken that could not be
// executed did not start (as GLib's spawn says it); any other run reports
// its exec failure itself, on its standard error, and ends with the error
// number as its exit status.
run_result start(program_run &run)
{
    const bool output = run.output != nullptr;
    run_pipes pipes;
    if (!pipes.make(output)) {
        int error = errno;
        pipes.close_all();
        return run_result::failed(strerror(error));
    }
    unique_strv env = child_environment(run.settings);
    std::vector<char *> argv = c_pointers(run.args);
    pid_t pid = fork();
    if (pid == 0)
        exec_in_child(argv, env.get(), pipes, output);
    int fork_error = errno;
    close_end(pipes.status[1]);
    close_end(pipes.out[1]);
    close_end(pipes.err[1]);
    if (pid < 0) {
        pipes.close_all();
        return run_result::failed(strerror(fork_error));
    }
    note_child(pid, run.role);
    int exec_error = exec_error_of(pipes);
    if (output && exec_error != 0) {
        wait_child(pid);
        pipes.close_all();
        return run_result::failed(std::string("Failed to execute child process \u201c") +
                                  run.args[0] + "\u201d (" + strerror(exec_error) + ")");
    }
    if (output)
        *run.output = {pipes.out[0], pipes.err[0]};
    return {run_result::state::started, 0, pid, {}};
}

// The command runner's lines on standard error for a traced run: a start
// that failed, and the end of a waited one.
void trace(const program_run &run, const run_result &result)
{
    if (run.trace == run_trace::quiet)
        return;
    if (result.how == run_result::state::not_started)
        fprintf(stderr, "my_exec:fork():%s \n", result.error.c_str());
    else if (result.how == run_result::state::signalled)
        fprintf(stderr, "My_exec():%s .\n", strerror(errno));
    else if (result.how != run_result::state::started)
        fprintf(stderr, "My_exec():%s Normal exit .\n", run.args.at(0).c_str());
}

} // namespace

run_result run_result::failed(std::string why)
{
    return {state::not_started, 0, -1, std::move(why)};
}

int run_result::answer() const
{
    switch (how) {
    case state::exited:
        return status;
    case state::started:
        return pid;
    case state::signalled:
        return -2;
    case state::not_started:
    case state::not_ours:
        break;
    }
    return -1;
}

run_result run_program(program_run run)
{
    run_result result = start(run);
    if (result.how == run_result::state::started && run.mode == run_mode::wait) {
        // The caller reads what the child wrote, and its real exit status.
        errno = 0;
        result = wait_child(result.pid);
    }
    trace(run, result);
    return result;
}

int My_exec(char *const argv[], int mode)
{
    program_run run;
    for (char *const *a = argv; *a != nullptr; ++a)
        run.args.emplace_back(*a);
    // A mode other than waiting (0) or answering the child (1) starts the
    // child all the same, and answers -2.
    run.mode = mode == 0 ? run_mode::wait : run_mode::start;
    run_result result = run_program(std::move(run));
    if (mode != 0 && mode != 1 && result.how == run_result::state::started)
        return -2;
    return result.answer();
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

run_result run_helper_script(const std::vector<std::string> &args, run_mode mode)
{
    std::vector<std::string> argv = args;
    argv[0] = std::string(SCRIPTS_FOLDER) + "/" + args[0];
    return run_program({.args = std::move(argv), .mode = mode});
}
