// Connecting and hanging up against the sandbox's recording pppd and poff,
// with the kernel's PPPoE table replaced by fixtures.
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "app/app.h"
#include "connection/connection.h"
#include "support/conn_helpers.h"
#include "helper/helper.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"

using namespace conn_test;

namespace {

const char *const PPPOE_TABLE = "/tmp/pppoe";
const char *const HEADING = "Id       Address              Device\n";
const char *const SESSION = "00000001 5e:fe:0f:dd:1c:fe     eth0\n";

class conn_env : public testing::Environment {
    void SetUp() override
    {
        signal(SIGCHLD, SIG_IGN);
        make_widgets();
        ppp_conf.pppoe_file = PPPOE_TABLE;
    }
    void TearDown() override { stop_log_watcher(); }
};
const auto *env = testing::AddGlobalTestEnvironment(new conn_env);

void session_up(bool up)
{
    write_file(PPPOE_TABLE, std::string(HEADING) + (up ? SESSION : ""));
}

// Stands in for a program the sandbox provides; restored at scope end.
class replaced_program {
public:
    replaced_program(const std::string &stub, const std::string &script)
        : path_("/tmp/stubs/" + stub), saved_(read_file(path_))
    {
        write_file(path_, script);
    }
    ~replaced_program() { write_file(path_, saved_); chmod(path_.c_str(), 0755); }
    replaced_program(const replaced_program &) = delete;
    replaced_program &operator=(const replaced_program &) = delete;

private:
    std::string path_;
    std::string saved_;
};

bool alive(int pid)
{
    return kill(pid, 0) == 0;
}

// Alive with no signal on its way. A kill() that has returned shows at once,
// as a pending signal or as the process gone, though the process may take a
// moment to die of it.
bool untouched(int pid)
{
    const std::string none = "\t0000000000000000\n";
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    return status.find("\nSigPnd:" + none) != std::string::npos &&
           status.find("\nShdPnd:" + none) != std::string::npos;
}

TEST(IsPppoeOn, ReadsTheKernelTable)
{
    struct table_case {
        const char *what;
        const char *text;   // null: no table at all
        int on;
    };
    const table_case cases[] = {
        {"no PPPoE support loaded", nullptr, 0},
        {"empty table", "", 0},
        {"heading only", HEADING, 0},
        {"one session", "Id       Address              Device\n00000001 5e:fe:0f:dd:1c:fe eth0\n", 1},
        {"a session without heading", SESSION, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(PPPOE_TABLE);
        if (c.text)
            write_file(PPPOE_TABLE, c.text);
        output_capture out(1);
        EXPECT_EQ(is_pppoe_on(), c.on);
        EXPECT_EQ(out.text(), "");
    }
}

class HangUp : public testing::Test {
protected:
    void SetUp() override
    {
        clear_stub_calls();
        ppp_conf.adslname = "my-isp";
    }
    void TearDown() override { chmod("/tmp/stubs/poff.bin", 0755); }
    void poff_missing() { chmod("/tmp/stubs/poff.bin", 0644); }
    int sleeper()
    {
        int pid = 0;
        gchar *argv[] = {const_cast<gchar *>("/bin/sleep"), const_cast<gchar *>("60"), nullptr};
        EXPECT_TRUE(g_spawn_async(nullptr, argv, nullptr, GSpawnFlags(0), nullptr, nullptr, &pid,
                                  nullptr));
        return pid;
    }
};

TEST_F(HangUp, RunsPoffTwiceForTheActiveProfile)
{
    session_up(false);
    output_capture out(1), err(2);
    dis_connect();
    EXPECT_EQ(stub_calls("poff"), (std::vector<std::string>{"[my-isp]", "[my-isp]"}));
    EXPECT_EQ(out.text(), "dis_connect:adslname -> my-isp\n"
                          "EXEC /usr/bin/poff my-isp\n"
                          "dis_connect:my_exec(): return 0 \n");
    EXPECT_EQ(err.text(), "My_exec():/usr/bin/poff Normal exit .\n"
                          "My_exec():/usr/bin/poff Normal exit .\n");
}

// Without poff the helper signals the pppd it started, and only while a
// session is up: its rule, called directly (this machine has no PPPoE table
// to fake a session in).
TEST_F(HangUp, WithoutPoffSignalsOnlyTheDialersOwnPppd)
{
    int pid = sleeper();
    struct kill_case {
        const char *what;
        int session;
        int pppd;
        bool signalled;
    };
    const kill_case cases[] = {
        {"no session", 0, pid, false},
        {"no pppd started", 1, 0, false},
        {"an id of 5 or less", 1, 5, false},
        {"session and pppd", 1, pid, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        output_capture out(1);
        terminate_pppd(c.pppd, c.session);
        if (c.signalled) {
            EXPECT_EQ(out.text(), "Try to kill pppd pid = " + std::to_string(pid) + ".\n");
            EXPECT_TRUE(wait_until([pid] { return !alive(pid); }));
        } else {
            EXPECT_EQ(out.text(), "");
            EXPECT_TRUE(untouched(pid));
        }
    }

    // The process has gone meanwhile: the failed signal is reported.
    output_capture err(2);
    terminate_pppd(pid, 1);
    EXPECT_EQ(err.text(), "dis_connect():kill():No such process .\n");
}

// poff missing and no PPPoE table: the helper signals nothing, says nothing.
TEST_F(HangUp, WithoutPoffAndSessionNothingHappens)
{
    poff_missing();
    output_capture out(1), err(2);
    dis_connect();
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(stub_calls("poff").empty());
}

class Connect : public testing::Test {
protected:
    void SetUp() override
    {
        session_up(false);
        unlink(SYSLOG_PATH);
        choose("my-isp_2.x");
        gtk_entry_set_text(GTK_ENTRY(user_entry), "alice");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "secret");
        gtk_widget_show(main_window);
        gtk_widget_hide(status_window);
        gtk_label_set_text(GTK_LABEL(status_label), "-");
        // A pppd of the test before may not have written its record yet.
        ASSERT_TRUE(wait_until([] { return sandbox_processes(PPPD_PATH).empty(); }));
        clear_stub_calls();
    }
    void choose(const std::string &profile)
    {
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(profile_combo))), profile.c_str());
    }
    // Answers the next dialog, checking its text when one is given.
    void answer_next(ui_answer how, const char *text = nullptr)
    {
        every_tick([=] {
            GtkWidget *dialog = ui_find_dialog();
            if (!dialog)
                return true;
            if (text) {
                EXPECT_EQ(ui_dialog_text(dialog), text);
            }
            EXPECT_TRUE(ui_answer_dialog(dialog, how));
            return false;
        });
    }
    void expect_nothing_started()
    {
        EXPECT_TRUE(stub_calls("pppd").empty());
        EXPECT_TRUE(stub_calls("poff").empty());
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
        EXPECT_FALSE(gtk_widget_get_visible(status_window));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(status_label)), std::string("-"));
    }
    void expect_dialled(const std::string &profile)
    {
        EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][" + profile + "]"});
        EXPECT_EQ(stub_calls("poff"),
                  (std::vector<std::string>{"[" + profile + "]", "[" + profile + "]"}));
        EXPECT_FALSE(gtk_widget_get_visible(main_window));
        EXPECT_TRUE(gtk_widget_get_visible(status_window));
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(status_label)),
                  std::string("Prepare to connecting..."));
    }
};

TEST_F(Connect, APppdThatCannotStartChangesNoWindow)
{
    stop_log_watcher();
    chmod("/tmp/stubs/pppd.bin", 0644);
    output_capture out(1), err(2);
    connect_ppp(nullptr, nullptr);
    chmod("/tmp/stubs/pppd.bin", 0755);
    EXPECT_NE(err.text().find("ADSL Dialer: Command failed: "), std::string::npos) << err.text();
    EXPECT_NE(out.text().find("EXEC /usr/sbin/pppd call my-isp_2.x\n"), std::string::npos);
    EXPECT_EQ(out.text().find("my_io_watch"), std::string::npos);
    EXPECT_EQ(log_channel, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(main_window));
    EXPECT_FALSE(gtk_widget_get_visible(status_window));
}

TEST_F(Connect, SavesHangsUpDialsAndWatchesPppdsOwnLog)
{
    ppp_conf.username.clear();
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    std::string printed = out.text();
    EXPECT_NE(printed.find("Profile saved.\n"), std::string::npos);
    EXPECT_NE(printed.find("dis_connect:adslname -> my-isp_2.x\n"), std::string::npos);
    EXPECT_NE(printed.find("EXEC /usr/sbin/pppd call my-isp_2.x\n"
                           "my_io_watch():I try to watch /tmp/.pppd.log.file.\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(file_exists("/etc/ppp/peers/my-isp_2.x"));
    EXPECT_NE(read_file(PAP_SECRETS).find("alice"), std::string::npos);

    // Nothing changed on the form: nothing saved; the watcher keeps running.
    SetUp();
    output_capture again(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    EXPECT_EQ(again.text().find("Profile saved."), std::string::npos);
    EXPECT_NE(again.text().find("my_io_watch(): I run before .\n"), std::string::npos);
}

TEST_F(Connect, FollowsTheSystemLogWhenThereIsOne)
{
    stop_log_watcher();
    write_file(SYSLOG_PATH, "");
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    EXPECT_NE(out.text().find("my_io_watch():I try to watch /var/log/syslog.\n"), std::string::npos);
    stop_log_watcher();
}

TEST_F(Connect, AFormRefusedAsUnsafeStartsNothing)
{
    gtk_entry_set_text(GTK_ENTRY(user_entry), "al\"ice");
    answer_next(ui_answer::ok);
    connect_ppp(nullptr, nullptr);
    expect_nothing_started();
}

TEST_F(Connect, ASessionUpAsksFirst)
{
    const char *question = "\nPPP is online already .OK to continue ,cancel ot cancel.\n";
    for (ui_answer how : {ui_answer::cancel, ui_answer::closed}) {
        SCOPED_TRACE(int(how));
        SetUp();
        session_up(true);
        answer_next(how, question);
        connect_ppp(nullptr, nullptr);
        expect_nothing_started();
    }
    SetUp();
    session_up(true);
    answer_next(ui_answer::ok, question);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
}

TEST_F(Connect, ManyConnectsLeaveNoDescriptorBehind)
{
    connect_ppp(nullptr, nullptr);   // the watcher's tail stays from here on
    ASSERT_TRUE(wait_until([] { return stub_calls("pppd").size() == 1; }));
    int settled = 0;
    // pppd's pipes close when it ends; wait until they are all gone.
    ASSERT_TRUE(wait_until([&] {
        int now = fd_count();
        bool same = now == settled;
        settled = now;
        pump_events();
        return same && fd_count() == now;
    }));
    for (int i = 0; i < 25; ++i)
        connect_ppp(nullptr, nullptr);
    EXPECT_TRUE(wait_until([] { return stub_calls("pppd").size() == 26; }));
    EXPECT_TRUE(wait_until([&] { return fd_count() == settled; })) << fd_count() << " " << settled;
}

TEST_F(Connect, PppdIsNeverBlockedByItsPipes)
{
    {
        // More output than a pipe holds, on both channels, after reading its
        // input to the end.
        replaced_program noisy("pppd.bin",
                               "#!/bin/sh\n"
                               "cat > /tmp/stubs/pppd.stdin\n"
                               "head -c 300000 /dev/zero | tr '\\0' o\n"
                               "head -c 300000 /dev/zero | tr '\\0' e >&2\n"
                               "echo \"$@\" > /tmp/stubs/noisy.done\n");
        output_capture err(2);
        connect_ppp(nullptr, nullptr);
        EXPECT_TRUE(wait_until([] { return file_exists("/tmp/stubs/noisy.done"); }));
        EXPECT_EQ(read_file("/tmp/stubs/noisy.done"), "call my-isp_2.x\n");
        EXPECT_EQ(read_file("/tmp/stubs/pppd.stdin"), "");
        EXPECT_TRUE(wait_until([&] { return err.text().size() >= 600000; }));
    }
}

} // namespace
