// SPDX-License-Identifier: GPL-2.0-or-later
// The command runner: splitting lines into the argument vector, starting
// programs in wait and no-wait mode, and what a failed exec leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "helper/helper.h"
#include "support/app_helpers.h"
#include "support/support.h"

namespace {

std::vector<std::string> words_of(char **argv)
{
    std::vector<std::string> words;
    for (char **p = argv; *p != nullptr; ++p)
        words.emplace_back(*p);
    return words;
}

struct split_case {
    const char *line;
    std::vector<std::string> words;
};

const split_case split_cases[] = {
    {"poff", {"poff"}},
    {"/usr/bin/poff dsl-provider", {"/usr/bin/poff", "dsl-provider"}},
    {"a   b", {"a", "b"}},
    {"a b ", {"a", "b", ""}},
    {" ", {""}},
    {"  a", {"a"}},
    {"a 'b c' d", {"a", "b c", "d"}},
    {"a 'b  c'", {"a", "b  c", ""}},
    {"'b c'", {"", "b c", ""}},
    {"a 'b c'd", {"a", "b c", "d"}},
    {"a''b", {"a", "b"}},
    {"a '' b", {"a", "b"}},
    {"'", {"", ""}},
    {"a\tb c", {"a\tb", "c"}},
    {"a 'b\nc' d", {"a", "b\nc", "d"}},
    {"a\nb c", {"a", "c"}},
    {"a\n'b c'", {"a", "b c", ""}},
    {"\na b", {"b"}},
    {"\n", {}},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
    {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
};

TEST(GetArgs, SplitsLinesByTheSeparatorRules)
{
    for (const auto &c : split_cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        char **argv = get_args(c.line);
        ASSERT_NE(argv, nullptr);
        auto words = words_of(argv);
        EXPECT_EQ(words, c.words);
        // The slot after the terminator keeps the copy the words live in.
        char *copy = argv[words.size() + 1];
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, c.line);
        for (char **p = argv; *p != nullptr; ++p)
            EXPECT_TRUE(*p >= copy && *p <= copy + std::string(c.line).size());
        free_args(argv);
    }
}

TEST(GetArgs, AbsentOrEmptyLineGivesNoVector)
{
    EXPECT_EQ(get_args(nullptr), nullptr);
    EXPECT_EQ(get_args(""), nullptr);
}

TEST(GetArgs, LeavesTheCallersLineAlone)
{
    const std::string line = "a 'b c'\nd e";
    std::string copy = line;
    char **argv = get_args(copy.c_str());
    EXPECT_EQ(copy, line);
    free_args(argv);
}

TEST(GetArgs, OneTableForTheWholeProgram)
{
    char **first = get_args("a b");
    free_args(first);
    char **second = get_args("c");
    EXPECT_EQ(first, second);
    EXPECT_EQ(words_of(second), std::vector<std::string>{"c"});
    free_args(second);
}

// A leak would show here as growth of the heap (and, in the sanitizer build,
// as a LeakSanitizer report for every copy that is no longer referenced).
TEST(FreeArgs, ReleasesThePrivateCopy)
{
    const std::string line(4000, 'x');
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1000; ++i)
        free_args(get_args(line.c_str()));
    size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 100000);
}

// The helper reaps its own children: SIGCHLD at its default action.
class MyExec : public testing::Test {
protected:
    void SetUp() override { old_ = signal(SIGCHLD, SIG_DFL); }
    void TearDown() override { signal(SIGCHLD, old_); }
    sighandler_t old_;
};

struct exec_case {
    std::vector<std::string> argv;
    int result;
    std::string err;
};

// A waited run answers the child's own exit status: a script that fails is
// told from one that worked, and a failed exec answers its error number.
TEST_F(MyExec, WaitModeAnswersTheChildsExitStatus)
{
    const exec_case cases[] = {
        {{"/bin/true"}, 0, "My_exec():/bin/true Normal exit .\n"},
        {{"/bin/sh", "-c", "exit 3"}, 3, "My_exec():/bin/sh Normal exit .\n"},
        {{"/nonexistent/prog", "x"}, ENOENT,
         "execv() /nonexistent/prog:No such file or directory .\n"
         "My_exec():/nonexistent/prog Normal exit .\n"},
        {{"/tmp"}, EACCES, "execv() /tmp:Permission denied .\nMy_exec():/tmp Normal exit .\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 1 ? c.argv.back() : ""));
        std::vector<char *> argv;
        std::vector<std::string> words = c.argv;
        for (auto &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        output_capture err(2);
        EXPECT_EQ(My_exec(argv.data(), 0), c.result);
        EXPECT_EQ(err.text(), c.err);
    }
}

TEST_F(MyExec, WaitModeWaitsForTheChild)
{
    unlink("/tmp/waited");
    std::string sh = "/bin/sh", c = "-c", script = "sleep 0.3; echo done > /tmp/waited";
    char *argv[] = {sh.data(), c.data(), script.data(), nullptr};
    output_capture err(2);
    EXPECT_EQ(My_exec(argv, 0), 0);
    EXPECT_EQ(read_file("/tmp/waited"), "done\n");
}

// A signal with a handler of its own (a timer, say) interrupts the wait: the
// run still ends only with the child, so the file it edits is complete
// before anyone reads it. (The sed fuzz target's timer found this.)
TEST_F(MyExec, WaitModeWaitsThroughAnInterruptingSignal)
{
    struct sigaction tick {}, old_tick{};
    tick.sa_handler = [](int) {};
    sigaction(SIGALRM, &tick, &old_tick);   // no SA_RESTART: the wait returns EINTR
    itimerval every_10ms{{0, 10000}, {0, 10000}}, stopped{};
    setitimer(ITIMER_REAL, &every_10ms, nullptr);
    unlink("/tmp/waited");
    std::string sh = "/bin/sh", c = "-c", script = "sleep 0.3; echo done > /tmp/waited";
    char *argv[] = {sh.data(), c.data(), script.data(), nullptr};
    {
        output_capture err(2);
        My_exec(argv, 0);
    }
    std::string seen = read_file("/tmp/waited");
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &old_tick, nullptr);
    EXPECT_EQ(seen, "done\n");
}

// Without the ignored SIGCHLD the wait status is real and decoded.
TEST(MyExecStatus, DecodesARealWaitStatus)
{
    std::string sh = "/bin/sh", c = "-c";
    std::string exit3 = "exit 3", killed = "kill -9 $$";
    char *exits[] = {sh.data(), c.data(), exit3.data(), nullptr};
    char *dies[] = {sh.data(), c.data(), killed.data(), nullptr};
    output_capture err(2);
    EXPECT_EQ(My_exec(exits, 0), 3);
    EXPECT_EQ(err.text(), "My_exec():/bin/sh Normal exit .\n");
    EXPECT_EQ(My_exec(dies, 0), -2);
    // The line for a child ended by a signal carries the current error text.
    std::string line = err.text().substr(strlen("My_exec():/bin/sh Normal exit .\n"));
    EXPECT_EQ(line.rfind("My_exec():", 0), 0u) << line;
    EXPECT_TRUE(line.ends_with(" .\n")) << line;
    EXPECT_EQ(line.find("Normal exit"), std::string::npos) << line;
}

// A child not waited for stays the helper's own until it is reaped: only
// then may its id go to another process.
TEST_F(MyExec, NoWaitModeAnswersTheChildWhichStaysOursUntilReaped)
{
    unlink("/tmp/started");
    std::string sh = "/bin/sh", c = "-c", script = "echo $$ > /tmp/started; read x < /tmp/release";
    mkfifo("/tmp/release", 0600);
    char *argv[] = {sh.data(), c.data(), script.data(), nullptr};
    output_capture err(2);
    int pid = My_exec(argv, 1);
    ASSERT_GT(pid, 0);
    // It answered while the child still runs, blocked on the fifo.
    ASSERT_TRUE(wait_until([] { return read_file("/tmp/started") != ""; }));
    EXPECT_EQ(read_file("/tmp/started"), std::to_string(pid) + "\n");
    EXPECT_NE(process_state(pid), 0);
    EXPECT_TRUE(is_live_child(pid));
    write_file("/tmp/release", "go\n");
    // Once it has ended and been reaped, nothing of it is left in /proc.
    EXPECT_TRUE(wait_until([pid] { return !is_live_child(pid) && process_state(pid) == 0; }))
        << "state " << process_state(pid);
    EXPECT_FALSE(signal_child(pid, SIGTERM)) << "an id reaped may be anyone's now";
    EXPECT_EQ(err.text(), "");
    unlink("/tmp/release");
}

TEST_F(MyExec, OtherModesStartTheChildAndAnswerMinusTwo)
{
    for (int mode : {-2, 2, 7}) {
        SCOPED_TRACE(mode);
        unlink("/tmp/other-mode");
        std::string sh = "/bin/sh", c = "-c", script = "echo ran > /tmp/other-mode";
        char *argv[] = {sh.data(), c.data(), script.data(), nullptr};
        EXPECT_EQ(My_exec(argv, mode), -2);
        EXPECT_TRUE(wait_until([] { return read_file("/tmp/other-mode") == "ran\n"; }));
    }
}

TEST_F(MyExec, NoWaitModeReportsAFailedExecFromTheChild)
{
    std::string missing = "/nonexistent/prog";
    char *argv[] = {missing.data(), nullptr};
    output_capture err(2);
    EXPECT_GT(My_exec(argv, 1), 0);
    const std::string line = "execv() /nonexistent/prog:No such file or directory .\n";
    EXPECT_TRUE(wait_until([&] { return err.text() == line; })) << err.text();
}

// A child whose exec failed must leave through _exit: the handler below
// (registered in the process that forks it) runs once, in that process only.
TEST(MyExecChild, FailedExecRunsNoAtExitHandler)
{
    unlink("/tmp/atexit.log");
    child_result r = run_in_child([] {
        signal(SIGCHLD, SIG_IGN);
        atexit([] {
            FILE *f = fopen("/tmp/atexit.log", "a");
            fprintf(f, "%d\n", getpid());
            fclose(f);
        });
        std::string missing = "/nonexistent/prog";
        char *argv[] = {missing.data(), nullptr};
        My_exec(argv, 0);
        printf("%d\n", getpid());
        return 0;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file("/tmp/atexit.log"), r.out);
    EXPECT_EQ(r.err, "execv() /nonexistent/prog:No such file or directory .\n"
                     "My_exec():/nonexistent/prog Normal exit .\n");
}

TEST_F(MyExec, ExecLineSplitsAndRuns)
{
    unlink("/tmp/line");
    output_capture err(2);
    EXPECT_EQ(exec_line("/bin/sh -c 'echo a  b > /tmp/line'", 0), 0);
    EXPECT_EQ(read_file("/tmp/line"), "a b\n");
    EXPECT_EQ(err.text(), "My_exec():/bin/sh Normal exit .\n");

    int pid = exec_line("/bin/sleep 0.1", 1);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(wait_until([pid] { return !is_live_child(pid) && process_state(pid) == 0; }));
}

// The child gets the settings in its own environment; the dialer's stays as
// it was, whether the program ran or could not be executed.
TEST_F(MyExec, SettingsReachTheChildOnly)
{
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("KEPT", "kept value", 1);
    unsetenv("ADDED");
    unlink("/tmp/child-env");
    output_capture err(2);
    EXPECT_EQ(run_program({.args = {"/bin/sh", "-c", "echo \"$LC_ALL|$KEPT|$ADDED\" > /tmp/child-env"},
                           .settings = {"LC_ALL=C", "ADDED=a=b"}})
                  .answer(),
              0);
    EXPECT_EQ(read_file("/tmp/child-env"), "C|kept value|a=b\n");
    EXPECT_EQ(run_program({.args = {"/nonexistent/prog"}, .settings = {"LC_ALL=C"}}).answer(), ENOENT);
    EXPECT_NE(err.text().find("execv() /nonexistent/prog:No such file or directory .\n"),
              std::string::npos);
    EXPECT_STREQ(getenv("LC_ALL"), "C.UTF-8");
    EXPECT_STREQ(getenv("KEPT"), "kept value");
    EXPECT_EQ(getenv("ADDED"), nullptr);
    unsetenv("LC_ALL");
    unsetenv("KEPT");
}

TEST_F(MyExec, ExecLineStartsNothingWithoutAWord)
{
    output_capture err(2);
    EXPECT_EQ(exec_line(nullptr, 0), -1);
    EXPECT_EQ(exec_line("", 0), -1);
    EXPECT_EQ(exec_line("\n", 0), -1);
    EXPECT_EQ(err.text(), "");
}

} // namespace
