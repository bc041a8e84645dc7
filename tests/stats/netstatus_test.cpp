// SPDX-License-Identifier: GPL-2.0-or-later
// The "Netstatus" tick against fixture copies of the kernel's device table,
// the count log in the sandbox's /home and the recording counting script.
#include <csignal>
#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "common/resources.h"
#include "stats/stats.h"
#include "support/support.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// Drives the reader of the device table, the text made from its ppp links, the reader of the count
// log and the tick that joins them. Each case writes a small table to the path below or lines to
// COUNT_LOG, runs the code on them and compares rows, label text, totals or captured output. The
// tick's state outlives a test, so the Tick fixture first closes whatever session is still
// counted, waits for its scripts and only then sets its own user. Session time is not real time:
// it grows by two seconds with each tick that finds a ppp link.
const char *const DEV_FIXTURE = "/tmp/net_dev";
// Several ReadDevStats cases leave these two lines out and still expect their first line as a row,
// so the reader cannot simply skip two lines by position.
const char *const HEADER =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop "
    "fifo colls carrier compressed\n";
const char *const LOOPBACK =
    "    lo:  123456     789    0    0    0     0          0         0   123456     789    0    0 "
    "   0     0       0          0\n";
// Of the sixteen counters the 1st and 2nd are received bytes and packets, the 9th and 10th those
// sent: here 1000, 10, 2000 and 20. The four values differ, so a swapped column shows up in a
// comparison.
const char *const PPP0 =
    "  ppp0:    1000      10    0    0    0     0          0         0     2000      20    0    0 "
    "   0     0       0          0\n";
const char *const PPP1 =
    "  ppp1:     300       3    0    0    0     0          0         0      400       4    0    0 "
    "   0     0       0          0\n";
const char *const ETH0 =
    "  eth0:    5555      55    0    0    0     0          0         0     6666      66    0    0 "
    "   0     0       0          0\n";

// A dev_stat node's values without its link. The defaulted == compares all five fields, which lets
// EXPECT_EQ compare whole vectors of rows.
struct stat_row {
    std::string name;
    long rev_bytes, rev_pkts, tsm_bytes, tsm_pkts;
    bool operator==(const stat_row &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// stat_row; without it a failed comparison prints raw bytes.
void PrintTo(const stat_row &r, std::ostream *os)
{
    *os << r.name << " " << r.rev_bytes << "/" << r.rev_pkts << " " << r.tsm_bytes << "/"
        << r.tsm_pkts;
}

std::vector<stat_row> read_rows(const std::string &text)
{
    write_file(DEV_FIXTURE, text);
    unique_file file(fopen(DEV_FIXTURE, "r"));
    dev_stat *list = read_dev_stats(file.get());
    std::vector<stat_row> rows;
    for (dev_stat *s = list; s; s = s->next)
        rows.push_back({s->name, s->rev_bytes, s->rev_pkts, s->tsm_bytes, s->tsm_pkts});
    // The rows hold their own copies of the names, so the list can be freed before they are
    // returned.
    free_dev_stats(list);
    return rows;
}

// Spelled out here instead of being taken from format_ppp_stats(), so that a change in the label's
// wording, spacing or full-width colons fails a test.
std::string entry(const std::string &name, long rx, long tx)
{
    return name + "：\n         接收字节：" + std::to_string(rx) + "\n         发送字节：" +
           std::to_string(tx) + "\n";
}

// Processes this test has started that still run (the counting script).
// The scripts run as children of the helper this process talks to; one that
// has ended waits as a zombie for the helper to reap it at its next request,
// and runs no more.
int running_children()
{
    int count = 0;
    int helper = own_helper_pid();
    // Going on with 0 would count processes whose parent pid is 0, such as pid 1.
    if (helper == 0)
        return 0;
    // The blanks on both sides make the match exact: " 45 " does not match a parent 456. In "77
    // (sh) S 45 ..." the state is at close + 2 and " 45 " begins at close + 3.
    const std::string me = " " + std::to_string(helper) + " ";
    DIR *proc = opendir("/proc");
    while (dirent *e = readdir(proc)) {
        std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
        // pid (comm) state ppid ...: the parent follows the state letter.
        size_t close = stat.rfind(')');
        // The last ')' is the one searched for, because a command name may contain one itself.
        if (close != std::string::npos && stat.compare(close + 3, me.size(), me) == 0 &&
            stat.compare(close + 2, 1, "Z") != 0)
            ++count;
    }
    closedir(proc);
    return count;
}

// The program runs with SIGCHLD ignored; the started script must not linger.
class sigchld_ignored : public testing::Environment {
    // With SIGCHLD ignored the kernel reaps this process's ended children by itself, so none of
    // them stays as a zombie.
    void SetUp() override { signal(SIGCHLD, SIG_IGN); }
};
// The initializer runs before main(), which registers the environment ahead of RUN_ALL_TESTS().
// GoogleTest then owns the object, so env must not be deleted.
const auto *env = testing::AddGlobalTestEnvironment(new sigchld_ignored);

TEST(ReadDevStats, AcceptsInterfaceLinesInFileOrder)
{
    struct dev_case {
        const char *what;
        std::string text;
        std::vector<stat_row> rows;
    };
    // The glued case needs a split at the colon with no blank after it and counters wider than 32
    // bits, since 4294967296 is 2^32. A line with too few counters still makes a row: "ppp1: 5 6"
    // gives 5 and 6 received, 0 and 0 sent.
    const dev_case cases[] = {
        {"two ppp links among others", std::string(HEADER) + LOOPBACK + ETH0 + PPP0 + PPP1,
         {{"eth0", 5555, 55, 6666, 66}, {"ppp0", 1000, 10, 2000, 20}, {"ppp1", 300, 3, 400, 4}}},
        {"counter glued to the colon",
         std::string(HEADER) + "ppp0:4294967296 7 0 0 0 0 0 0 99 8 0 0 0 0 0 0\n",
         {{"ppp0", 4294967296L, 7, 99, 8}}},
        {"only loopback", std::string(HEADER) + LOOPBACK, {}},
        {"empty file", "", {}},
        {"any name with lo in it is skipped", std::string("  wlo1: 1 2 3 4 5 6 7 8 9 10\n") + PPP0,
         {{"ppp0", 1000, 10, 2000, 20}}},
        {"fifteen-character name kept whole",
         "pppoe-provider1: 11 12 0 0 0 0 0 0 13 14 0 0 0 0 0 0\n",
         {{"pppoe-provider1", 11, 12, 13, 14}}},
        {"short line reads missing counters as 0", "  ppp1: 5 6\n", {{"ppp1", 5, 6, 0, 0}}},
        {"name alone", "ppp2:\n", {{"ppp2", 0, 0, 0, 0}}},
        {"blank line names nothing", "\n   \n" + std::string(PPP1), {{"ppp1", 300, 3, 400, 4}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_rows(c.text), c.rows);
    }
}

TEST(FormatPppStats, ShowsEveryPppEntryWithTheFixedText)
{
    write_file(DEV_FIXTURE, std::string(HEADER) + ETH0 + PPP0 + PPP1);
    unique_file file(fopen(DEV_FIXTURE, "r"));
    dev_stat *list = read_dev_stats(file.get());
    EXPECT_EQ(format_ppp_stats(list), entry("ppp0", 1000, 2000) + entry("ppp1", 300, 400));
    // The list runs eth0, ppp0, ppp1, so two steps on it starts at ppp1: the text covers the list
    // from the given node onwards.
    EXPECT_EQ(format_ppp_stats(list->next->next), entry("ppp1", 300, 400));
    free_dev_stats(list);
    EXPECT_EQ(format_ppp_stats(nullptr), "");

    write_file(DEV_FIXTURE, ETH0);
    unique_file only_eth(fopen(DEV_FIXTURE, "r"));
    list = read_dev_stats(only_eth.get());
    EXPECT_EQ(format_ppp_stats(list), "");
    free_dev_stats(list);
}

TEST(FormatPppStats, KeepsTheWholeTextOfManyLinks)
{
    std::string table = HEADER, expected;
    for (int i = 0; i < 60; ++i) {
        std::string name = "ppp" + std::to_string(i);
        table += name + ": 1234567890 1 0 0 0 0 0 0 9876543210 2 0 0 0 0 0 0\n";
        expected += entry(name, 1234567890L, 9876543210L);
    }
    write_file(DEV_FIXTURE, table);
    unique_file file(fopen(DEV_FIXTURE, "r"));
    dev_stat *list = read_dev_stats(file.get());
    // Guards the test itself: the 60 entries come to some 4700 bytes, so a text cut at 2048 could
    // not equal the expected one.
    EXPECT_GT(expected.size(), 2048u);
    EXPECT_EQ(format_ppp_stats(list), expected);
    free_dev_stats(list);
}

// The character is replaced in the string's own buffer, so the length stays the same. An empty
// std::string still hands over a pointer to its terminating null, where the replacing has to stop
// at once.
TEST(ReplaceChar, ReplacesEveryOccurrence)
{
    std::string text = "ppp0:1:2";
    replace_char(text.data(), ':', ' ');
    EXPECT_EQ(text, "ppp0 1 2");
    std::string none = "eth0";
    replace_char(none.data(), ':', ' ');
    EXPECT_EQ(none, "eth0");
    std::string empty;
    replace_char(empty.data(), ':', ' ');
    EXPECT_EQ(empty, "");
}

TEST(ReadOnlineTotal, TakesTheLastMatchingLine)
{
    // alice has two lines, and the later 300 replaces the 120 instead of being added to it. A user
    // without a line reads as 0, which differs from the -1 for a log that cannot be opened.
    write_file(COUNT_LOG, "alice=120\nbobby=7\nalice=300\nx44 carol\n");
    struct total_case {
        const char *user;
        long total;
    };
    const total_case cases[] = {
        {"alice", 300},
        {"bob", 7},      // a plain substring test: bob matches bobby's line
        {"dave", 0},
        {"carol", 44},   // no "=": read from the line's second character
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.user);
        EXPECT_EQ(read_online_total(c.user), c.total);
    }
}

TEST(ReadOnlineTotal, NoUserReadsNothingAndAMissingLogIsReported)
{
    // With the log gone, an attempt to open it would be reported. The empty capture after the
    // first two calls thus shows that a null or empty user returns before the file is tried.
    unlink(COUNT_LOG);
    output_capture err(2);
    EXPECT_EQ(read_online_total(nullptr), 0);
    EXPECT_EQ(read_online_total(""), 0);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(read_online_total("alice"), -1);
    EXPECT_EQ(err.text(), "fopen():/home/.pppoe.log:No such file or directory .\n");
}

// Starts each test with no session counted, no recorded script call and alice as the user.
// ppp_conf.online_total is not reset to a fixed value, so a test that depends on its old value has
// to set it.
class Tick : public testing::Test {
protected:
    void SetUp() override
    {
        label = gtk_label_new("");
        // A new widget has a floating reference. Sinking it makes the fixture the owner, as no
        // container takes the label, and TearDown() gives that reference back.
        g_object_ref_sink(label);
        ppp_conf.dev_file = DEV_FIXTURE;
        // End whatever session an earlier test left counted, and let its
        // report finish, so that no late report reaches this test.
        offline();
        tick();
        // The recorded calls are cleared after this wait, not before: a script still running could
        // otherwise record its call late and pass for one of this test's own.
        ASSERT_TRUE(wait_until([] { return running_children() == 0; }));
        clear_stub_calls();
        last_stored_to_set().username = "alice";
    }
    void TearDown() override { g_object_unref(label); }

    void online() { write_file(DEV_FIXTURE, std::string(HEADER) + LOOPBACK + PPP0); }
    // Offline means a readable table without a ppp link. A table that cannot be opened is a
    // different case, which stops the timer.
    void offline() { write_file(DEV_FIXTURE, std::string(HEADER) + LOOPBACK + ETH0); }
    // Calls the timer's callback directly. As with GLib timers, TRUE keeps the timer and FALSE
    // removes it.
    gboolean tick() { return update_netstatus(label); }
    std::string shown() { return gtk_label_get_text(GTK_LABEL(label)); }

    GtkWidget *label = nullptr;
};

// The seconds counted go to the helper when the link has gone. This test's
// helper started no pppd, so it counts none of them, and says which it got
// (its own test: tests/helper/session_test.cpp).
TEST_F(Tick, CountsASessionAndReportsItWhenTheLinkHasGone)
{
    auto reported = [&](const char *seconds) {
        return "count_session(): " + std::string(seconds) +
               " seconds are more than this session's pppd has run (0), nothing is counted .\n";
    };
    online();
    ASSERT_TRUE(tick());
    EXPECT_EQ(shown(), entry("ppp0", 1000, 2000) + "ppp time: 0:0:2.\n");
    // Starts at 1 because one tick is already counted: 31 ticks of 2 seconds make 62, shown as
    // 0:1:2 without padding zeros.
    for (int i = 1; i < 31; ++i)
        ASSERT_TRUE(tick());
    EXPECT_EQ(shown(), entry("ppp0", 1000, 2000) + "ppp time: 0:1:2.\n");

    // The helper counts nothing here, so the test itself writes the line that the closing tick
    // reads into online_total.
    write_file(COUNT_LOG, "alice=62\n");
    offline();
    std::string said;
    {
        output_capture err(2);
        ASSERT_TRUE(tick());
        said = err.text();
    }
    EXPECT_EQ(shown(), "");
    EXPECT_NE(said.find(reported("62")), std::string::npos) << said;
    EXPECT_EQ(ppp_conf.online_total, 62);

    // The ticks that follow report nothing; the next session reports its own.
    {
        output_capture err(2);
        ASSERT_TRUE(tick());
        ASSERT_TRUE(tick());
        online();
        ASSERT_TRUE(tick());
        offline();
        ASSERT_TRUE(tick());
        said = err.text();
    }
    EXPECT_EQ(said.find(reported("62")), std::string::npos) << said;
    // The new session counts from 0 again. The text searched for has its prefix right before the
    // number, so a report of 62 seconds cannot pass for one of 2.
    EXPECT_NE(said.find(reported("2")), std::string::npos) << said;
    EXPECT_TRUE(stub_calls("pppoecount.sh").empty());
}

TEST_F(Tick, HoursAndTwoLinks)
{
    write_file(DEV_FIXTURE, std::string(HEADER) + PPP0 + PPP1);
    // Both links share one clock: 1831 x 2 = 3600 + 60 + 2, hence 1:1:2 and not twice that.
    for (int i = 0; i < 1831; ++i)   // 3662 seconds
        ASSERT_TRUE(tick());
    EXPECT_EQ(shown(), entry("ppp0", 1000, 2000) + entry("ppp1", 300, 400) + "ppp time: 1:1:2.\n");
}

TEST_F(Tick, NoUserStartsTheScriptWithoutArguments)
{
    last_stored_to_set().username.clear();
    online();
    ASSERT_TRUE(tick());
    ASSERT_TRUE(tick());
    offline();
    ASSERT_TRUE(tick());
    // Two online ticks and the closing one lead to a single call with an empty argument list: the
    // script runs once for the session, not once for each tick.
    EXPECT_EQ(stub_calls_after("pppoecount.sh", 1), std::vector<std::string>{""});
    EXPECT_EQ(ppp_conf.online_total, 0);
}

TEST_F(Tick, ReadsTheCountLogWhileOfflineAndOnceWhenStartedOnline)
{
    write_file(COUNT_LOG, "alice=40\n");
    ASSERT_TRUE(tick());
    EXPECT_EQ(ppp_conf.online_total, 40);
    write_file(COUNT_LOG, "alice=50\n");
    ASSERT_TRUE(tick());
    EXPECT_EQ(ppp_conf.online_total, 50);

    // A link already up at the first tick: the log is read once, then not
    // again while the link lasts.
    ppp_conf.online_total = -3;
    online();
    ASSERT_TRUE(tick());
    // The total was set to -3 just before, so 50 can come only from a read in this tick; the 50
    // left by the offline tick would otherwise pass without one.
    EXPECT_EQ(ppp_conf.online_total, 50);
    write_file(COUNT_LOG, "alice=70\n");
    ASSERT_TRUE(tick());
    EXPECT_EQ(ppp_conf.online_total, 50);

    unlink(COUNT_LOG);
    offline();
    output_capture err(2);
    ASSERT_TRUE(tick());
    EXPECT_EQ(ppp_conf.online_total, -1);
    // Searched for, not compared whole, because the session that ends in this tick sends its own
    // report to standard error too.
    EXPECT_NE(err.text().find("fopen():/home/.pppoe.log:No such file or directory .\n"),
              std::string::npos);
}

// Offline, every tick reads the count log; a missing log (a user who never
// counted a session) is said once while it stays missing, and again when
// the reason changes or the log was there in between.
TEST_F(Tick, ARefusedCountLogIsSaidOnceWhileItsReasonLasts)
{
    const std::string missing = "fopen():/home/.pppoe.log:No such file or directory .\n";
    const std::string directory = "fopen():/home/.pppoe.log:a directory .\n";
    enum class log_is { missing, counted, counted_again, directory };
    struct step { const char *what; log_is log; long total; std::string said; };
    // The steps cannot be reordered or run singly: whether a message is due depends on what the
    // step before it met.
    const step steps[] = {
        {"the log is there", log_is::counted, 40, ""},
        {"the log is missing", log_is::missing, -1, missing},
        {"still missing", log_is::missing, -1, ""},
        {"still missing a tick later", log_is::missing, -1, ""},
        {"the log appears", log_is::counted, 40, ""},
        {"it is read on every tick", log_is::counted_again, 50, ""},
        {"it goes again", log_is::missing, -1, missing},
        {"and stays gone", log_is::missing, -1, ""},
        {"a directory takes its place", log_is::directory, -1, directory},
        {"the directory stays", log_is::directory, -1, ""},
        {"the directory goes", log_is::missing, -1, missing},
        {"gone still", log_is::missing, -1, ""},
    };
    offline();
    for (const auto &c : steps) {
        SCOPED_TRACE(c.what);
        // Removes a file and a directory alike, so that mkdir() below finds the path free. A log
        // that is rewritten does not count as missing in between, as no tick runs before the new
        // one is in place.
        std::filesystem::remove_all(COUNT_LOG);
        if (c.log == log_is::counted)
            write_file(COUNT_LOG, "alice=40\n");
        if (c.log == log_is::counted_again)
            write_file(COUNT_LOG, "alice=50\n");
        if (c.log == log_is::directory) {
            ASSERT_EQ(mkdir(COUNT_LOG, 0755), 0);
        }
        // A new capture for each step keeps the messages of earlier steps out of the comparison.
        output_capture err(2);
        ASSERT_TRUE(tick());
        EXPECT_EQ(ppp_conf.online_total, c.total);
        EXPECT_EQ(err.text(), c.said);
    }
    std::filesystem::remove_all(COUNT_LOG);
}

TEST_F(Tick, AMissingDeviceTableStopsTheTimerAndKeepsTheText)
{
    online();
    ASSERT_TRUE(tick());
    // This is the text of a counted link and not empty, so the comparison at the end can tell a
    // kept label from a cleared one.
    std::string before = shown();
    unlink(DEV_FIXTURE);
    output_capture out(1);
    EXPECT_FALSE(tick());
    EXPECT_EQ(out.text(), "Can't fopen(): /tmp/net_dev :No such file or directory\n");
    EXPECT_EQ(shown(), before);
    online();
}

TEST_F(Tick, WithoutALabelTheTextIsShownNowhere)
{
    online();
    // Without a label the tick still succeeds and keeps its timer. A session it leaves counted is
    // closed by the next SetUp().
    EXPECT_TRUE(update_netstatus(nullptr));
    EXPECT_EQ(shown(), "");
}

} // namespace
