// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/app_process.h"

#include <cstdlib>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include "support/support.h"
#include "common/resources.h"

// Forks a program whose standard output and error go to two files in /tmp, named by test pid and a
// serial number so that several instances do not collide. out() and err() read these files afresh
// at each call, also while the child runs. wait_exit() collects the end once and keeps the status;
// the destructor kills and reaps a child not yet collected and removes the files. The free
// functions run xdotool and similar programs to look at the windows on the display.
dialer_process::dialer_process(const std::vector<std::string> &args, bool without_display,
                               const std::vector<std::string> &wrapper)
{
    static int serial = 0;
    std::string stem = "/tmp/dialer." + std::to_string(getpid()) + "." + std::to_string(++serial);
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    const char *bin = getenv("CORVANE_BIN");
    std::vector<std::string> words = wrapper;
    words.push_back(bin ? bin : "corvane");
    words.insert(words.end(), args.begin(), args.end());
    fflush(stdout);
    fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        setenv("LC_ALL", "C", 1);
        setenv("LANG", "C", 1);
        if (without_display)
            unsetenv("DISPLAY");
        // The dialer starts with the signal settings of a fresh login.
        signal(SIGCHLD, SIG_DFL);
        std::vector<char *> argv = c_pointers(words);
        // execv() does not search PATH, so the first word, be it the wrapper or the binary, has to
        // be a usable path.
        execv(argv[0], argv.data());
        // Leaves without the exit handlers inherited from the test process. The test then sees
        // status 127.
        _exit(127);
    }
}

dialer_process::~dialer_process()
{
    // A collected pid may already belong to another process, and after a failed fork() kill(-1)
    // would signal every process it may.
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

bool dialer_process::wait_exit(int timeout_ms)
{
    // waitpid() with WNOHANG gives 0 while the child runs, so false means "not yet". A child ended
    // by SIGKILL gets 128 + 9 = 137.
    auto collect = [this] {
        int status = 0;
        if (ended_ || waitpid(pid_, &status, WNOHANG) != pid_)
            return ended_;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    };
    if (collect() || timeout_ms <= 0)
        return ended_;
    wait_until(collect, timeout_ms);
    return ended_;
}

std::string dialer_process::out() const { return read_file(out_path_); }
std::string dialer_process::err() const { return read_file(err_path_); }

std::string run_command(const std::string &command)
{
    gchar *out = nullptr;
    // GLib splits the line by shell quoting rules but starts no shell, so pipes and variables do
    // not work here. If the start fails, out stays null and the result is "".
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string text = out ? out : "";
    g_free(out);
    return text;
}

std::string visible_window(const std::string &title)
{
    // xdotool takes the name as a regular expression: the anchors rule out longer titles, while
    // special characters in the title keep their meaning.
    unique_gchar quoted(g_shell_quote(("^" + title + "$").c_str()));
    std::string ids = run_command(std::string("xdotool search --onlyvisible --name ") + quoted.get());
    return ids.substr(0, ids.find('\n'));
}

std::string windows_report(int pid)
{
    const std::string script = "for w in $(xdotool search --pid " + std::to_string(pid) +
                               "); do"
                               " printf '%s \"%s\" ' \"$w\" \"$(xdotool getwindowname \"$w\")\";"
                               " xwininfo -id \"$w\" | grep 'Map State' || echo '(gone)';"
                               " done;"
                               " pgrep -a openbox || echo 'no window manager';";
    // The loop and pipes need a real shell, so the whole script is quoted into the one word that
    // follows -c.
    unique_gchar quoted(g_shell_quote(script.c_str()));
    return run_command(std::string("sh -c ") + quoted.get());
}
