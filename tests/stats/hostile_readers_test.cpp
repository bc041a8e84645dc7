// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' own readers over hostile files: the count log, read on every
// tick of the main loop, and the kernel tables the tick and the online test
// read, each replaced by a huge file, a FIFO, a directory or a link. Each
// answers at once and says what it refused; odd bytes are read as bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "client/settings.h"
#include "stats/stats.h"
#include "support/hostile_files.h"
#include "support/support.h"
#include "ui/ui.h"
#include "common/common.h"
#include "common/resources.h"
#include "ui/widgets.h"

namespace {

constexpr auto MOMENT = std::chrono::seconds(10);

struct timed_result {
    long value;
    std::chrono::steady_clock::duration took;
    std::string out, err;
};

timed_result timed(const std::function<long()> &read)
{
    output_capture out(1), err(2);
    auto start = std::chrono::steady_clock::now();
    long value = read();
    auto took = std::chrono::steady_clock::now() - start;
    return {value, took, out.text(), err.text()};
}

// What a reader gives for a planted file: through a link to a file it reads
// the text, for anything else the refusal's value and diagnostic.
struct reader_case {
    const char *what;
    std::string path;
    std::string text;
    long through_link;
    long refused;
    std::function<long()> read;
    std::string diagnostic;   // the start of the refusal's line
    int stream;               // where that line goes
};

TEST(HostileReaders, ATableOrLogThatCannotBeReadWholeIsRefusedAtOnce)
{
    const std::string table = "/tmp/hostile.table";
    const std::string dev = "/tmp/hostile.dev";
    const reader_case readers[] = {
        {"the count log", COUNT_LOG, "alice=77\n", 77, -1,
         [] { return read_online_total("alice"); },
         std::string("fopen():") + COUNT_LOG + ":", 2},
        {"the PPPoE table", table, "Id Address Device\n00000100 5e:fe:0f:dd:1c:fe eth0\n", 1, 0,
         [&] { return long(pppoe_table_lists_session(table.c_str())); },
         "is_pppoe_on():fopen " + table + " error :", 1},
        {"the device table of the tick", dev, "  eth0: 1 2 3 4 5 6 7 8 9 10 11\n", TRUE, FALSE,
         [&] { ppp_conf.dev_file = dev; return long(update_netstatus(nullptr)); },
         "Can't fopen(): " + dev + " :", 1},
    };
    for (const auto &r : readers) {
        for (const auto &c : hostile_cases) {
            SCOPED_TRACE(std::string(r.what) + ": " + c.what);
            plant(c.kind, r.path, r.text);
            std::string before = describe(r.path);
            timed_result got = timed(r.read);
            EXPECT_LT(got.took, MOMENT);
            EXPECT_EQ(describe(r.path), before);
            if (c.kind == hostile_kind::link_to_file) {
                EXPECT_EQ(got.value, r.through_link);
            } else {
                EXPECT_EQ(got.value, r.refused);
                EXPECT_TRUE((r.stream == 1 ? got.out : got.err).starts_with(r.diagnostic))
                    << got.out << got.err;
            }
            unplant(r.path);
        }
    }
}

TEST(HostileReaders, OddBytesInTheCountLogAreReadAsBytes)
{
    const struct {
        const char *what;
        std::string log;
        long total;
    } cases[] = {
        {"invalid UTF-8 and no last line end", "\xff\xfe=5\nalice=\xc3\x28\nalice=12", 12},
        {"a NUL hides the rest of its line", std::string("alice=3\nbob\0alice=9\n", 20), 3},
        {"a NUL after the number", std::string("alice=8\0" "7\n", 10), 8},
        {"a long line without line end", "alice=4\n" + std::string(3 << 20, 'x') + "alice=6", 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(COUNT_LOG, c.log);
        timed_result got = timed([] { return read_online_total("alice"); });
        EXPECT_EQ(got.value, c.total);
        EXPECT_LT(got.took, MOMENT);
        EXPECT_EQ(got.err, "");
    }
    unlink(COUNT_LOG);
}

} // namespace

// A process's real user is the first id of the Uid line of its status: a
// user who runs a setuid program keeps his own there, and a program may
// name itself anything, a Uid line included.
TEST(HostileReaders, TheRealUserIsTheFirstIdOfTheUidLine)
{
    struct status_case {
        const char *what;
        std::string status;
        bool root;
    };
    const status_case cases[] = {
        {"root's", "Name:\tpppd\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n", true},
        {"root's, run for a user", "Name:\tpppd\nUid:\t0\t1000\t1000\t1000\n", true},
        {"a user's setuid pppd", "Name:\tpppd\nUid:\t1000\t0\t0\t0\n", false},
        {"an id that begins with 0", "Name:\tpppd\nUid:\t01\t0\t0\t0\n", false},
        {"a user's whose name holds a Uid line", "Name:\tUid:\t0\t\nUid:\t1000\t0\t0\t0\n", false},
        {"no Uid line", "Name:\tpppd\nGid:\t0\t0\t0\t0\n", false},
        {"cut after the id", "Name:\tpppd\nUid:\t0", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(real_user_is_root(c.status), c.root);
    }
    EXPECT_EQ(real_user_is_root(read_file("/proc/self/status")), getuid() == 0);
}
