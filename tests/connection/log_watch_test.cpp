// SPDX-License-Identifier: GPL-2.0-or-later
// The log watcher driven through a real tail on a real file that holds
// pppd's bare messages, as its own log and the journal's entries give them.
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "helper/helper.h"
#include "connection/connection.h"
#include "connection/state.h"
#include "support/conn_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

using namespace conn_test;

namespace {

const std::string OWN_LOG = "/tmp/.pppd.log.file";

class watcher_env : public testing::Environment {
    void SetUp() override
    {
        signal(SIGCHLD, SIG_IGN);
        make_widgets();
    }
    void TearDown() override { stop_log_watcher(); }
};
const auto *env = testing::AddGlobalTestEnvironment(new watcher_env);

std::string watched_path;

// Starts a watcher on path unless one follows it already.
void watch(const std::string &path)
{
    if (log_channel && watched_path == path)
        return;
    stop_log_watcher();
    if (access(path.c_str(), F_OK) != 0)
        write_file(path, "");
    ASSERT_TRUE(follow_with_tail(path));
    ASSERT_NE(log_channel, nullptr);
    watched_path = path;
}

class LogWatch : public testing::Test {
protected:
    virtual std::string path() const = 0;
    // A log line as the followed file holds it.
    virtual std::string line(const std::string &message) const = 0;

    void SetUp() override
    {
        watch(path());
        // tail may not have reached the end of the file yet: lines written
        // before that would be taken as old and skipped.
        ASSERT_TRUE(wait_until([this] { return pass_one("", 1000); }, 60000));
        begin_attempt("isp");
        gtk_label_set_text(GTK_LABEL(status_label), "-");
        gtk_status_icon_set_tooltip_text(status_icon, "-");
        gtk_status_icon_set_from_stock(status_icon, "gtk-refresh");
        gtk_widget_hide(main_window);
        gtk_widget_show(status_window);
    }

    // Appends the messages and a marker after them, and waits until the
    // watcher has printed the marker, so that every message before it has
    // been handled.
    bool pass(const std::vector<std::string> &messages, int timeout_ms = 30000)
    {
        std::string text;
        for (const auto &m : messages)
            text += line(m) + "\n";
        std::string marker = "pppd marker " + std::to_string(++markers);
        append_file(path(), text + line(marker) + "\n");
        return wait_until([&] { return out.text().find(marker + "\n") != std::string::npos; },
                          timeout_ms);
    }
    bool pass_one(const std::string &message, int timeout_ms = 30000)
    {
        return pass(std::vector<std::string>{message}, timeout_ms);
    }

    void check_phrases();

    std::string status() const { return gtk_label_get_text(GTK_LABEL(status_label)); }
    static std::string tooltip()
    {
        gchar *text = gtk_status_icon_get_tooltip_text(status_icon);
        std::string copy = text ? text : "";
        g_free(text);
        return copy;
    }
    bool wait_status(const std::string &text)
    {
        return wait_until([&] { return status() == text; });
    }

    output_capture out{1};
    int markers = 0;
};

class OwnLog : public LogWatch {
protected:
    std::string path() const override { return OWN_LOG; }
    std::string line(const std::string &message) const override { return message; }
};

struct phrase_case {
    const char *what;
    std::vector<std::string> messages;
    std::string status;
    std::string tray;
    bool status_window_shown;
};

const std::vector<phrase_case> phrase_cases = {
    {"no phrase", {"Connect: ppp0 <--> eth0", "local  IP address 10.0.0.2"}, "-", "gtk-refresh", true},
    {"interface", {"Using interface ppp0"}, "Connecting...", "gtk-refresh", true},
    {"authenticated", {"PAP authentication succeeded"}, "Authentication succeeded", "gtk-refresh", true},
    {"other letter case", {"PAP Authentication succeeded"}, "-", "gtk-refresh", true},
    {"route", {"replacing old default route to eth0 [192.168.77.1]"}, "Setting local route",
     "gtk-refresh", true},
    {"address", {"remote IP address 10.0.0.1"}, "Ready to use", "gtk-network", false},
    {"two phrases in one line", {"authentication succeeded; remote IP address 10.0.0.1"},
     "Ready to use", "gtk-network", false},
    {"no access concentrator", {"Timeout waiting for PADO packets", "Unable to complete PPPoE Discovery"},
     "The access concentrator does not answer; pppd keeps trying...", "gtk-refresh", true},
    {"no session offered", {"Timeout waiting for PADS packets"},
     "The access concentrator does not answer; pppd keeps trying...", "gtk-refresh", true},
};

void LogWatch::check_phrases()
{
    for (const auto &c : phrase_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ASSERT_TRUE(pass(c.messages));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(status_label)), c.status);
        EXPECT_EQ(tooltip(), c.status) << "the tooltip holds the status";
        EXPECT_EQ(tray_stock(), c.tray);
        EXPECT_EQ(gtk_widget_get_visible(status_window), c.status_window_shown);
        EXPECT_FALSE(gtk_widget_get_visible(main_window));
    }
}

// Waits, without running the main loop, until tail has passed at least
// bytes into the dialer's pipe.
bool tail_has_written(size_t bytes)
{
    int fd = g_io_channel_unix_get_fd(log_channel);
    for (int waited_ms = 0; waited_ms < 20000; waited_ms += 5) {
        int unread = 0;
        if (ioctl(fd, FIONREAD, &unread) == 0 && size_t(unread) >= bytes)
            return true;
        g_usleep(5000);
    }
    return false;
}

TEST_F(OwnLog, OneWakeUpHandlesEveryLineOfABurst)
{
    // pppd writes several lines at a time. Once the pipe is empty nothing
    // wakes the main loop for lines the handler left unread, so one call
    // must take them all.
    struct burst_case {
        std::string text;
        std::string status;
    };
    const burst_case cases[] = {
        {"Connect: ppp0 <--> eth0\nUsing interface ppp0\n", "Connecting..."},
        {"Using interface ppp0\nPAP authentication succeeded\nprimary   DNS address 10.0.0.53\n",
         "Authentication succeeded"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        append_file(path(), c.text);
        ASSERT_TRUE(tail_has_written(c.text.size()));
        EXPECT_TRUE(on_log_line(log_channel, G_IO_IN, nullptr));
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(OwnLog, ALineWrittenInPiecesIsHandledOnceWhole)
{
    append_file(path(), "Connect: ppp0 <--> eth0\nUsing inter");
    // Once the whole line before it is printed and tail's pipe is empty, the
    // unfinished line has been read too: it must wait for its end.
    int fd = g_io_channel_unix_get_fd(log_channel);
    ASSERT_TRUE(wait_until([&] {
        int unread = -1;
        return out.text().find("STDOUT: Connect: ppp0 <--> eth0\n") != std::string::npos &&
               ioctl(fd, FIONREAD, &unread) == 0 && unread == 0;
    }));
    pump_events();
    EXPECT_EQ(status(), "-");
    EXPECT_EQ(out.text().find("Using inter"), std::string::npos);
    append_file(path(), "face ppp0\n");
    ASSERT_TRUE(pass(std::vector<std::string>{}));
    EXPECT_EQ(status(), "Connecting...");
    EXPECT_NE(out.text().find("ADSL Dialer: STDOUT: Connect: ppp0 <--> eth0\n"
                              "ADSL Dialer: STDOUT: Using interface ppp0\nUSEFUL: Using interface ppp0\n"),
              std::string::npos)
        << out.text();
}

// A line with no end in sight is dropped with one diagnostic, not kept
// growing; the lines after its end are handled as ever.
TEST_F(OwnLog, ALineThatNeverEndsIsDropped)
{
    output_capture err(2);
    append_file(path(), std::string(3 << 20, 'x'));
    ASSERT_TRUE(wait_until([&] { return err.text().find("is dropped") != std::string::npos; }))
        << "no word of the overlong line";
    append_file(path(), "x remote IP address 10.0.0.1\n");
    ASSERT_TRUE(pass_one("Using interface ppp0"));
    EXPECT_EQ(status(), "Connecting...") << "the overlong line's end is dropped with it";
    EXPECT_EQ(out.text().find("xxxx"), std::string::npos);
    EXPECT_EQ(err.text(), "on_log_line(): a log line longer than 1048576 bytes is dropped .\n");
}

TEST_F(OwnLog, EveryLineIsPppdsAndMovesTheStatus)
{
    check_phrases();
}

// A log line as the file holds it, and what the watcher prints of it.
struct print_case {
    std::string line;
    std::string printed;
};

// Each line is one of pppd's bare messages: printed whole, whatever letter
// p it holds.
const std::vector<print_case> bare_message_cases = {
    {"Plugin rp-pppoe.so loaded.", "ADSL Dialer: STDOUT: Plugin rp-pppoe.so loaded.\n"},
    {"Timeout waiting for PADO packets", "ADSL Dialer: STDOUT: Timeout waiting for PADO packets\n"},
    {"PPP session is 1", "ADSL Dialer: STDOUT: PPP session is 1\n"},
    {"Remote message: Login ok", "ADSL Dialer: STDOUT: Remote message: Login ok\n"},
    {"Using interface ppp0", "ADSL Dialer: STDOUT: Using interface ppp0\nUSEFUL: Using interface ppp0\n"},
    {"Connect: ppp0 <--> eth0", "ADSL Dialer: STDOUT: Connect: ppp0 <--> eth0\n"},
};

// Passes each line alone, so that each case's print is seen apart.
void expect_prints(const std::vector<print_case> &cases, const std::function<bool(const std::string &)> &pass_line,
                   output_capture &out)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        size_t before = out.text().size();
        ASSERT_TRUE(pass_line(c.line));
        // Up to the print of the marker line that followed the case's line.
        std::string printed = out.text().substr(before);
        printed.resize(printed.rfind("ADSL Dialer: STDOUT: ", printed.find("pppd marker")));
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(OwnLog, PrintsEachMessageWhole)
{
    expect_prints(bare_message_cases, [this](const std::string &l) { return pass_one(l); }, out);
}

TEST_F(OwnLog, ARealSessionFromDialToHangUp)
{
    const std::vector<std::pair<std::string, std::string>> session = {
        {"PPP session is 1", "-"},
        {"Connected to 5e:fe:0f:dd:1c:fe via interface eth0", "-"},
        {"Using interface ppp0", "Connecting..."},
        {"Connect: ppp0 <--> eth0", "Connecting..."},
        {"Remote message: Login ok", "Connecting..."},
        {"PAP authentication succeeded", "Authentication succeeded"},
        {"peer from calling number 5E:FE:0F:DD:1C:FE authorized", "Authentication succeeded"},
        {"replacing old default route to eth0 [192.168.77.1]", "Setting local route"},
        {"local  IP address 10.0.0.2", "Setting local route"},
        {"remote IP address 10.0.0.1", "Ready to use"},
        {"primary   DNS address 10.0.0.53", "Ready to use"},
    };
    for (const auto &[message, shown] : session) {
        SCOPED_TRACE(message);
        append_file(path(), message + "\n");
        ASSERT_TRUE(pass(std::vector<std::string>{}));
        EXPECT_EQ(status(), shown);
    }
    EXPECT_EQ(tray_stock(), "gtk-network");
    EXPECT_FALSE(gtk_widget_get_visible(status_window));

    // A signal from elsewhere (no hang-up asked here) ends it: a failure,
    // and pppd's own words say why.
    bool answered = false;
    every_tick([&] {
        GtkWidget *dialog = ui_find_dialog();
        if (!dialog)
            return true;
        EXPECT_EQ(ui_dialog_text(dialog), "Connection failed...Terminating on signal 15");
        EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
        answered = true;
        return false;
    });
    ASSERT_TRUE(pass({"Terminating on signal 15", "Connect time 0.2 minutes.",
                      "Sent 300 bytes, received 300 bytes.",
                      "restoring old default route to eth0 [192.168.77.1]",
                      "Connection terminated."}));
    EXPECT_TRUE(answered);
    EXPECT_EQ(status(), "Connection failed...");
    EXPECT_EQ(tooltip(), "Connection failed...\nTerminating on signal 15");
    EXPECT_EQ(tray_stock(), "gtk-refresh");
    EXPECT_TRUE(gtk_widget_get_visible(main_window));
    EXPECT_FALSE(gtk_widget_get_visible(status_window));
}

// The failure dialog keeps its text and shows, below it, the last of pppd's
// lines that named a cause; what a server said before a login that went
// through is no cause.
TEST_F(OwnLog, TheFailureDialogSaysWhy)
{
    struct reason_case {
        const char *what;
        std::vector<std::string> messages;
        std::string reason;
    };
    const std::vector<reason_case> cases = {
        {"wrong password",
         {"Using interface ppp0", "Remote message: Login incorrect", "PAP authentication failed",
          "Connection terminated."},
         "PAP authentication failed"},
        {"the server hung up",
         {"Remote message: Login ok", "PAP authentication succeeded", "remote IP address 10.0.0.1",
          "LCP terminated by peer (User request)", "Connect time 0.1 minutes.",
          "restoring old default route to eth0 [192.168.77.1]", "Modem hangup",
          "Connection terminated."},
         "LCP terminated by peer (User request)"},
        {"the server vanished",
         {"PAP authentication succeeded", "remote IP address 10.0.0.1", "Modem hangup",
          "Connection terminated."},
         "Modem hangup"},
        {"the line went dead",
         {"PAP authentication succeeded", "No response to 3 echo-requests",
          "Serial link appears to be disconnected.", "Connection terminated."},
         "Serial link appears to be disconnected."},
        {"CHAP refused with the server's words",
         {"CHAP authentication failed: E=691 Authentication failure", "Connection terminated."},
         "CHAP authentication failed: E=691 Authentication failure"},
        {"no cause named", {"Connect: ppp0 <--> eth0", "Connection terminated."}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::string shown;
        every_tick([&] {
            GtkWidget *dialog = ui_find_dialog();
            if (!dialog)
                return true;
            shown = ui_dialog_text(dialog);
            EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
            return false;
        });
        ASSERT_TRUE(pass(c.messages));
        EXPECT_EQ(shown, "Connection failed..." + c.reason);
        EXPECT_EQ(tooltip(), c.reason.empty() ? "Connection failed..." : "Connection failed...\n" + c.reason);
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
    }
}

// A hang-up the user asked for is no failure: no dialog, and the status
// says so.
TEST_F(OwnLog, AHangUpAskedForEndsQuietly)
{
    ASSERT_TRUE(pass({"Using interface ppp0", "remote IP address 10.0.0.1"}));
    gtk_status_icon_set_from_stock(status_icon, "gtk-network");
    note_hangup_asked();
    // A dialog would hold the log's handler until answered: the watcher
    // answers it, notes it, and ends at its next tick after the test.
    auto dialog_seen = std::make_shared<bool>(false), done = std::make_shared<bool>(false);
    every_tick([dialog_seen, done] {
        if (*done)
            return false;
        if (GtkWidget *dialog = ui_find_dialog()) {
            *dialog_seen = true;
            ui_answer_dialog(dialog, ui_answer::ok);
        }
        return true;
    });
    ASSERT_TRUE(pass({"Terminating on signal 15", "Connection terminated.", "Exit."}));
    *done = true;
    EXPECT_FALSE(*dialog_seen);
    EXPECT_EQ(status(), "Disconnected.");
    EXPECT_EQ(tooltip(), "Disconnected.");
    EXPECT_EQ(tray_stock(), "gtk-refresh");
    EXPECT_FALSE(gtk_widget_get_visible(main_window)) << "a hang-up from the tray brings no window";
}

TEST_F(OwnLog, TheFailureDialogIsNeverStacked)
{
    for (ui_answer how : {ui_answer::ok, ui_answer::cancel, ui_answer::closed}) {
        SCOPED_TRACE(int(how));
        SetUp();
        std::vector<GtkWidget *> seen;
        int step = 0;
        std::string second_marker = "pppd second " + std::to_string(int(how));
        every_tick([&] {
            GtkWidget *dialog = ui_find_dialog();
            if (step == 0 && dialog) {
                seen.push_back(dialog);
                EXPECT_TRUE(failure_dialog_up);
                // A second termination while the dialog is open.
                gtk_label_set_text(GTK_LABEL(status_label), "-");
                append_file(path(), "Connection terminated.\n" + second_marker + "\n");
                step = 1;
            } else if (step == 1 && out.text().find(second_marker) != std::string::npos) {
                EXPECT_EQ(ui_dialogs(), std::vector<GtkWidget *>{seen[0]});
                EXPECT_EQ(status(), "Connection failed...");
                EXPECT_TRUE(ui_answer_dialog(dialog, how));
                step = 2;
                return false;
            }
            return true;
        });
        append_file(path(), "Connection terminated.\n");
        ASSERT_TRUE(wait_until([&] { return step == 2 && !failure_dialog_up; }));
        ASSERT_TRUE(pass_one(""));
        EXPECT_EQ(ui_find_dialog(), nullptr);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
        EXPECT_FALSE(gtk_widget_get_visible(status_window));
        EXPECT_EQ(tray_stock(), "gtk-refresh");
    }
}

TEST_F(OwnLog, FollowsTheLogAcrossRotation)
{
    output_capture err(2);
    ASSERT_EQ(rename(OWN_LOG.c_str(), (OWN_LOG + ".1").c_str()), 0);
    write_file(OWN_LOG, "");
    // tail notices the new file by name within its one-second check and
    // says so on its error output, which the dialer forwards.
    ASSERT_TRUE(wait_until([&] { return pass_one(""); }, 60000));
    ASSERT_TRUE(pass_one("remote IP address 10.0.0.1"));
    EXPECT_EQ(status(), "Ready to use");
    EXPECT_NE(err.text().find("tail:"), std::string::npos) << err.text();
}

TEST_F(OwnLog, TheEndOfTailEndsTheWatchForTheRun)
{
    int fd = g_io_channel_unix_get_fd(log_channel);
    kill(read_follower(), SIGTERM);
    ASSERT_TRUE(wait_until([fd] { return fcntl(fd, F_GETFD) == -1; }));
    EXPECT_EQ(status(), "-");
    EXPECT_TRUE(gtk_widget_get_visible(status_window));
    EXPECT_FALSE(gtk_widget_get_visible(main_window));
    stop_log_follower();   // let the next test start its own watcher
}

} // namespace
