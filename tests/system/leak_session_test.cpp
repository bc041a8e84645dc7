// SPDX-License-Identifier: GPL-2.0-or-later
// The real dialer and its root helper under valgrind's memcheck through a
// whole scripted session: no invalid access, no uninitialised value steering
// a jump, and nothing definitely lost, in either process. Only GLib's and
// GTK's known one-time allocations are suppressed.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/app_process.h"
#include "support/session_script.h"
#include "support/support.h"

namespace {

const std::string LOG_DIR = "/tmp/valgrind";

std::vector<std::string> memcheck()
{
    std::string source = getenv("CORVANE_SOURCE_DIR") ? getenv("CORVANE_SOURCE_DIR") : ".";
    return {
        "/usr/bin/valgrind", "--tool=memcheck", "--leak-check=full",
        "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
        "--num-callers=40", "--error-limit=no",
        // The helper is the dialer's child through an exec; the programs the
        // helper starts (sed, tail, the stubs, the scripts) are not ours.
        "--trace-children=yes", "--child-silent-after-fork=yes",
        "--trace-children-skip=/bin/*,/usr/bin/*,/usr/sbin/*,/sbin/*,/tmp/*,/usr/local/share/*",
        "--suppressions=/usr/share/glib-2.0/valgrind/glib.supp",
        "--suppressions=" + source + "/tests/support/gtk.supp",
        "--log-file=" + LOG_DIR + "/memcheck.%p.log",
    };
}

struct memcheck_log {
    std::string path, text;
    std::string command() const
    {
        std::smatch m;
        return std::regex_search(text, m, std::regex("Command: ([^\n]*)")) ? m[1].str() : "";
    }
    bool finished() const { return text.find("ERROR SUMMARY:") != std::string::npos; }
};

std::vector<memcheck_log> logs()
{
    std::vector<memcheck_log> found;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(LOG_DIR, ec))
        found.push_back({e.path(), read_file(e.path())});
    return found;
}

TEST(LeakSession, TheDialerAndItsHelperStayWholeAndLoseNothing)
{
    ASSERT_TRUE(in_sandbox());
    std::filesystem::remove_all(LOG_DIR);
    std::filesystem::create_directories(LOG_DIR);
    // Memory from GLib's slices and freed memory cleared, so memcheck sees
    // every block as the dialer handles it.
    setenv("G_SLICE", "always-malloc", 1);
    setenv("G_DEBUG", "gc-friendly", 1);
    write_session_files();
    session_script script;
    script.password = "leak-check-pw";
    script.limit_ms = 180000;
    {
        dialer_process d({}, false, memcheck());
        ASSERT_NO_FATAL_FAILURE(run_session(d, script)) << d.err();
    }
    // The helper ends when the windows' end of its socket closes; memcheck
    // writes its summary then.
    auto all_finished = [] {
        auto found = logs();
        bool helper = false, done = !found.empty();
        for (const auto &l : found) {
            helper = helper || l.command().find("corvane-helper") != std::string::npos;
            done = done && l.finished();
        }
        return helper && done;
    };
    ASSERT_TRUE(wait_until(all_finished, 120000)) << "the helper's memcheck summary never came";

    bool dialer = false;
    for (const auto &l : logs()) {
        SCOPED_TRACE(l.path + ": " + l.command());
        std::smatch summary;
        if (std::regex_search(l.text, summary, std::regex("ERROR SUMMARY: [^\n]*")))
            std::cout << l.command() << ": " << summary[0] << "\n";
        dialer = dialer || l.command().find("/corvane") != std::string::npos;
        EXPECT_NE(l.text.find("ERROR SUMMARY: 0 errors"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("definitely lost: "), l.text.find("definitely lost: 0 bytes")) << l.text;
    }
    EXPECT_TRUE(dialer) << "the dialer itself ran under memcheck";
}

} // namespace
