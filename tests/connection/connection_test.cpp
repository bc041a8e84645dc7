// SPDX-License-Identifier: GPL-2.0-or-later
// Connecting and hanging up against the sandbox's recording pppd and poff,
// with the kernel's PPPoE table replaced by fixtures.
#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libintl.h>

#include "profiles/last_stored.h"
#include "client/client.h"
#include "client/helper_link.h"
#include "client/settings.h"
#include "connection/connection.h"
#include "connection/state.h"
#include "profiles/profiles.h"
#include "support/conn_helpers.h"
#include "support/debian_dsl_provider.h"
#include "helper/helper.h"
#include "support/setuid.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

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
        last_stored_to_set().adslname = "my-isp";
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

// Without poff the helper signals the pppds it started, and the daemons
// they detached into, only while a session is up and only its own unreaped
// children: its rule, called directly (this machine has no PPPoE table to
// fake a session in). The helper reaps its children, so SIGCHLD is as the
// helper has it here.
TEST_F(HangUp, WithoutPoffSignalsOnlyTheDialersOwnPppd)
{
    signal(SIGCHLD, SIG_DFL);
    reap_orphans();
    // A pppd that detaches: its first process ends once the daemon (a
    // process named pppd) runs, and leaves it behind.
    std::filesystem::create_directories("/tmp/named");
    unlink("/tmp/named/pppd");
    ASSERT_EQ(symlink("/bin/sleep", "/tmp/named/pppd"), 0);
    run_result first = run_program({.args = {"/bin/sh", "-c",
                                             "/tmp/named/pppd 60 & "
                                             "until [ \"$(cat /proc/$!/comm)\" = pppd ]; do sleep 0.01; done"},
                                    .mode = run_mode::start, .role = child_role::pppd});
    ASSERT_EQ(first.how, run_result::state::started) << first.error;
    run_result ended = wait_child(first.pid);
    ASSERT_EQ(ended.how, run_result::state::exited);
    ASSERT_EQ(ended.status, 0);
    std::vector<pid_t> daemons;
    ASSERT_TRUE(wait_until([&] { return !(daemons = live_children(child_role::pppd)).empty(); }));
    ASSERT_EQ(daemons.size(), 1u);
    int own = daemons[0];
    // A process the helper did not start as pppd.
    int foreign = sleeper();

    struct kill_case {
        const char *what;
        pppoe_session session;
        bool signalled;
    };
    const kill_case cases[] = {
        {"no session", pppoe_session::none, false},
        {"session and pppd", pppoe_session::up, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        output_capture out(1), err(2);
        terminate_pppd(c.session);
        EXPECT_EQ(out.text(), c.signalled ? "Try to kill pppd pid = " + std::to_string(own) + ".\n" : "");
        EXPECT_EQ(err.text(), "");
        EXPECT_TRUE(untouched(foreign));
        if (c.signalled)
            EXPECT_TRUE(wait_until([own] { return !is_live_child(own); }));
        else
            EXPECT_TRUE(is_live_child(own) && untouched(own));
    }

    // The pppd has gone and been reaped meanwhile: nothing is signalled or
    // said.
    output_capture out(1), err(2);
    terminate_pppd(pppoe_session::up);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(untouched(foreign));
    kill(foreign, SIGTERM);
    signal(SIGCHLD, SIG_IGN);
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
        unlink(SYSTEM_LOG);
        choose("my-isp_2.x");
        gtk_entry_set_text(GTK_ENTRY(user_entry), "alice");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "secret");
        gtk_widget_show(main_window);
        gtk_widget_hide(status_window);
        gtk_label_set_text(GTK_LABEL(status_label), "-");
        gtk_status_icon_set_from_stock(status_icon, "gtk-refresh");
        // A pppd of the test before may still run on, as a detached pppd
        // does; its attempt is over, so its end is no failure to show.
        forget_attempt();
        end_stub_pppds();
        for (const char *f : {"pppd.playback", "pppd.ends", "pppd.status", "pppd.end_delay", "playback.delay"})
            unlink(("/tmp/stubs/" + std::string(f)).c_str());
        clear_stub_calls();
    }
    void TearDown() override
    {
        // Answerers never outlive their test, even one that stopped early.
        for (auto &stop : answerers_)
            *stop = true;
        forget_attempt();
        end_stub_pppds();
    }
    std::vector<std::shared_ptr<bool>> answerers_;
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
    // Answers every failure dialog with OK, noting what it said, until the
    // returned flag is set; a dialog holds the handler that opened it.
    std::shared_ptr<bool> answer_failures(std::shared_ptr<std::vector<std::string>> seen)
    {
        auto stop = std::make_shared<bool>(false);
        answerers_.push_back(stop);
        every_tick([seen, stop] {
            if (*stop)
                return false;
            if (GtkWidget *dialog = ui_find_dialog()) {
                seen->push_back(ui_dialog_text(dialog));
                EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
            }
            return true;
        });
        return stop;
    }
    static std::string status() { return gtk_label_get_text(GTK_LABEL(status_label)); }
    static std::string tooltip()
    {
        gchar *text = gtk_status_icon_get_tooltip_text(status_icon);
        std::string copy = text ? text : "";
        g_free(text);
        return copy;
    }
    static void play_back(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        write_file("/tmp/stubs/pppd.playback", text);
    }
    // The end of a failed connect: the form back, the status window gone,
    // the tray offline, and the reason in the dialog and the tooltip.
    void expect_failed(const std::vector<std::string> &dialogs, const std::string &reason)
    {
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].starts_with("Connection failed..." + reason)) << dialogs[0];
        EXPECT_TRUE(tooltip().starts_with("Connection failed...\n" + reason)) << tooltip();
        EXPECT_EQ(status(), "Connection failed...");
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
        EXPECT_FALSE(gtk_widget_get_visible(status_window));
        EXPECT_EQ(tray_stock(), "gtk-refresh");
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

// A pppd that cannot run is a failed connect like any other: the failure
// dialog with the reason, the form back.
TEST_F(Connect, APppdThatCannotRunIsAFailedConnect)
{
    const std::string no_kernel =
        "#!/bin/sh\n"
        "echo 'pppd: This system lacks kernel support for PPP.  This could be because' >&2\n"
        "echo 'the PPP kernel module could not be loaded, or because PPP was not' >&2\n"
        "echo 'included in the kernel configuration.' >&2\n"
        "exit 3\n";
    struct cannot_run_case {
        const char *what;
        std::function<void()> make, mend;
        std::string reason;
        bool spawn_failed;
    };
    const cannot_run_case cases[] = {
        {"pppd missing",
         [] { ASSERT_EQ(mount("none", "/usr/sbin", "tmpfs", 0, nullptr), 0); },
         [] { ASSERT_EQ(umount("/usr/sbin"), 0); },
         "Failed to execute child process \u201c/usr/sbin/pppd\u201d (No such file or directory)", true},
        {"pppd not executable", [] { chmod("/tmp/stubs/pppd.bin", 0644); },
         [] { chmod("/tmp/stubs/pppd.bin", 0755); }, "Failed to execute child process", true},
        {"no PPP in the kernel", [&] { write_file("/tmp/stubs/no-kernel", no_kernel);
                                       chmod("/tmp/stubs/no-kernel", 0755);
                                       ASSERT_EQ(mount("/tmp/stubs/no-kernel", PPPD_PROGRAM, nullptr,
                                                       MS_BIND, nullptr), 0); },
         [] { ASSERT_EQ(umount(PPPD_PROGRAM), 0); }, "This system lacks kernel support for PPP", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto dialogs = std::make_shared<std::vector<std::string>>();
        auto stop = answer_failures(dialogs);
        output_capture out(1), err(2);
        c.make();
        connect_ppp(nullptr, nullptr);
        EXPECT_TRUE(wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }))
            << "waiting for the failure dialog";
        c.mend();
        *stop = true;
        EXPECT_NE(out.text().find("EXEC /usr/sbin/pppd call my-isp_2.x\n"), std::string::npos);
        EXPECT_EQ(err.text().find("ADSL Dialer: Command failed: ") != std::string::npos, c.spawn_failed)
            << err.text();
        EXPECT_NE(out.text().find("The link of my-isp_2.x has failed: " + c.reason), std::string::npos)
            << out.text();
        expect_failed(*dialogs, c.reason);
    }
}

// pppd failing at once writes its whole message on its standard error,
// over several lines, after its program name: the failure dialog shows
// every line, wrapped where it is long, in English and in Chinese, and
// each of its texts gets the room it asks for inside the dialog.
TEST_F(Connect, TheDialogShowsPppdsWholeMessageInEveryLanguage)
{
    const std::vector<std::string> lines = {
        "You need to create the /dev/ppp device node by",
        "executing the following command as root:",
        "\tmknod /dev/ppp c 108 0",
    };
    // pppd logs the failed open on its output before the message.
    const std::string no_device =
        "#!/bin/sh\n"
        "echo \"Couldn't open the /dev/ppp device: No such file or directory\"\n"
        "printf '%s: %s\\n%s\\n%s\\n' \"$0\" '" + lines[0] + "' '" + lines[1] + "' '" + lines[2] + "' >&2\n"
        "exit 3\n";
    write_file("/tmp/stubs/no-device", no_device);
    chmod("/tmp/stubs/no-device", 0755);
    ASSERT_EQ(mount("/tmp/stubs/no-device", PPPD_PROGRAM, nullptr, MS_BIND, nullptr), 0);
    for (const char *locale : {"en_US.UTF-8", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(locale);
        SetUp();
        ui_use_catalogue(locale);
        const std::string failed = dgettext("corvane", "Connection failed...");
        if (std::string(locale).starts_with("zh")) {
            EXPECT_NE(failed, "Connection failed...") << "the Chinese catalogue is in use";
        }
        struct seen_dialog {
            bool done = false;
            std::string text;
            int detail_lines = 0;
        };
        auto seen = std::make_shared<seen_dialog>();
        every_tick([seen] {
            GtkWidget *dialog = ui_find_dialog();
            if (dialog == nullptr || !gtk_widget_get_mapped(dialog))
                return true;
            seen->text = ui_dialog_text(dialog);
            for (GtkWidget *w : ui_descendants(dialog)) {
                if (!GTK_IS_LABEL(w) || !gtk_widget_get_mapped(w) || gtk_widget_get_ancestor(w, GTK_TYPE_BUTTON))
                    continue;
                std::string text = gtk_label_get_text(GTK_LABEL(w));
                GtkRequisition wish;
                gtk_widget_size_request(w, &wish);
                GtkAllocation given, whole;
                gtk_widget_get_allocation(w, &given);
                gtk_widget_get_allocation(dialog, &whole);
                gint x = -1, y = -1;
                EXPECT_TRUE(gtk_widget_translate_coordinates(w, dialog, 0, 0, &x, &y));
                EXPECT_GE(given.width, wish.width) << text;
                EXPECT_GE(given.height, wish.height) << text;
                EXPECT_TRUE(x >= 0 && y >= 0 && x + given.width <= whole.width && y + given.height <= whole.height)
                    << text << " at " << x << "," << y << " " << given.width << "x" << given.height << " in "
                    << whole.width << "x" << whole.height;
                if (text.find("mknod") != std::string::npos) {
                    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(w))) << "long lines are wrapped";
                    seen->detail_lines = pango_layout_get_line_count(gtk_label_get_layout(GTK_LABEL(w)));
                }
            }
            EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
            seen->done = true;
            return false;
        });
        output_capture out(1), err(2);
        connect_ppp(nullptr, nullptr);
        EXPECT_TRUE(wait_until([&] { return seen->done && ui_find_dialog() == nullptr; }))
            << "waiting for the failure dialog";
        EXPECT_TRUE(seen->text.starts_with(failed)) << seen->text;
        std::string message = lines[0] + "\n" + lines[1] + "\n" + lines[2];
        EXPECT_NE(seen->text.find(message), std::string::npos) << "every line, in its order: " << seen->text;
        EXPECT_EQ(seen->text.find("/usr/sbin/pppd: "), std::string::npos) << seen->text;
        EXPECT_GE(seen->detail_lines, 3) << "each line of pppd's on a line of its own";
        EXPECT_NE(out.text().find("The link of my-isp_2.x has failed: " + message + " .\n"), std::string::npos)
            << out.text();
        EXPECT_TRUE(tooltip().starts_with(failed + "\n" + message)) << tooltip();
    }
    ui_use_catalogue(nullptr);
    ASSERT_EQ(umount(PPPD_PROGRAM), 0);
}

// What a connect asks of the helper: pppd's log made safe, the save when
// the form changed (its answer holds the profile as read back), the hang-up
// and the connect itself.
TEST_F(Connect, AsksTheHelperOnlyWhatItsWorkNeeds)
{
    struct count_case {
        const char *what;
        bool changed;
        unsigned long requests;
    };
    const count_case cases[] = {
        {"a changed form", true, 4},
        {"an unchanged form", false, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.changed)
            last_stored_to_set().username.clear();
        else
            gtk_entry_set_text(GTK_ENTRY(passwd_entry), PASSWORD_PLACEHOLDER);
        unsigned long before = helper_requests_sent();
        output_capture out(1);
        connect_ppp(nullptr, nullptr);
        expect_dialled("my-isp_2.x");
        EXPECT_EQ(helper_requests_sent() - before, c.requests);
        EXPECT_EQ(out.text().find("Profile saved.") != std::string::npos, c.changed) << out.text();
    }
}

TEST_F(Connect, SavesHangsUpDialsAndWatchesPppdsOwnLog)
{
    last_stored_to_set().username.clear();
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    std::string printed = out.text();
    EXPECT_NE(printed.find("Profile saved.\n"), std::string::npos);
    EXPECT_NE(printed.find("dis_connect:adslname -> my-isp_2.x\n"), std::string::npos);
    EXPECT_NE(printed.find("EXEC /usr/sbin/pppd call my-isp_2.x\n"
                           "my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n"),
              std::string::npos)
        << printed;
    EXPECT_TRUE(file_exists("/etc/ppp/peers/my-isp_2.x"));
    EXPECT_NE(read_file(PAP_SECRETS_FILE).find("alice"), std::string::npos);

    // Nothing changed on the form: nothing saved. The log is followed anew
    // from this connect's own start, by one follower.
    SetUp();
    // The form shows the stored password as the reload left it.
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), PASSWORD_PLACEHOLDER);
    output_capture again(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    EXPECT_EQ(again.text().find("Profile saved."), std::string::npos);
    EXPECT_NE(again.text().find("EXEC /usr/sbin/pppd call my-isp_2.x\n"
                                "my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n"),
              std::string::npos)
        << again.text();
    EXPECT_TRUE(wait_until([] { return sandbox_processes(TAIL_PROGRAM).size() == 1; }));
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
    // pppd's pipes close when it ends and the dialer has read them to the
    // end; a loaded machine may take a while for both, so the count is
    // taken only once the attempt has no open output left.
    ASSERT_TRUE(wait_until([&] {
        if (attempt.open_outputs > 0)
            return false;
        int now = fd_count();
        bool same = now == settled;
        settled = now;
        pump_events();
        return same && fd_count() == now;
    }));
    std::string before = fd_listing();
    for (int i = 0; i < 25; ++i)
        connect_ppp(nullptr, nullptr);
    EXPECT_TRUE(wait_until([] { return stub_calls("pppd").size() == 26; }));
    // A pipe of an earlier test's pppd may still close meanwhile, so the
    // count may fall; a descriptor kept per connect makes it grow by 25.
    EXPECT_TRUE(wait_until([&] { return attempt.open_outputs == 0 && fd_count() <= settled; }))
        << "before:\n" << before << "after:\n" << fd_listing();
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
        // This pppd ends at once: the failure that follows is answered.
        auto dialogs = std::make_shared<std::vector<std::string>>();
        auto stop = answer_failures(dialogs);
        connect_ppp(nullptr, nullptr);
        EXPECT_TRUE(wait_until([] { return file_exists("/tmp/stubs/noisy.done"); }));
        EXPECT_EQ(read_file("/tmp/stubs/noisy.done"), "call my-isp_2.x\n");
        EXPECT_EQ(read_file("/tmp/stubs/pppd.stdin"), "");
        EXPECT_TRUE(wait_until([&] { return err.text().size() >= 600000; }));
        EXPECT_TRUE(wait_until([&] { return dialogs->size() == 1 && ui_find_dialog() == nullptr; }));
        *stop = true;
    }
}

const std::vector<std::string> pap_session = {
    "PPP session is 1",
    "Using interface ppp0",
    "Remote message: Login ok",
    "PAP authentication succeeded",
    "replacing old default route to eth0 [192.168.77.1]",
    "local  IP address 10.0.0.2",
    "remote IP address 10.0.0.1",
};

// pppd is heard where only pppd writes for this profile: the peer file's
// own logfile while it is root's alone, else (a stock peer, or a peer's log
// that is not there yet) root's pppd's entries of the journal; never the
// system log file, where any user's lines stand among pppd's. Every line of
// this connect is read, even one written before the follower could have
// started.
const std::string JOURNAL_FOLLOWER = std::string("-o\0cat\0_UID=0\0SYSLOG_IDENTIFIER=pppd\0--since\0@", 46);

TEST_F(Connect, FollowsWherePppdWritesForTheProfile)
{
    struct source_case {
        const char *what;
        const char *peer;
        bool syslog;
        std::string watched;
        std::string follower;   // part of the follower's command line
    };
    const source_case cases[] = {
        {"peer's own logfile", "noauth\nlogfile /var/log/x.log\nuser \"alice\"\n", false,
         "/var/log/x.log", std::string("-c\0+1\0-F\0/var/log/x.log", 23)},
        {"stock peer", "noauth\nplugin rp-pppoe.so eth0\nuser \"alice\"\n", false,
         "the journal", JOURNAL_FOLLOWER},
        {"peer's own logfile not there yet", "noauth\nlogfile /var/log/y.log\nuser \"alice\"\n", false,
         "the journal", JOURNAL_FOLLOWER},
        {"peer's own logfile and a system log file", "noauth\nlogfile /var/log/x.log\nuser \"alice\"\n",
         true, "/var/log/x.log", std::string("-c\0+1\0-F\0/var/log/x.log", 23)},
        {"stock peer and a system log file", "noauth\nplugin rp-pppoe.so eth0\nuser \"alice\"\n", true,
         "the journal", JOURNAL_FOLLOWER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The journal's cases wait in vain for a journald that is gone.
        ASSERT_TRUE(journald_runs());
        SetUp();
        stop_log_watcher();
        // The administrator's own log for the peer, root's alone.
        write_file("/var/log/x.log", "");
        chmod("/var/log/x.log", 0644);
        unlink("/var/log/y.log");
        if (c.syslog)
            write_file(SYSTEM_LOG, "Dec 16 23:18:30 host systemd[1]: Started Session 3.\n");
        write_file("/etc/ppp/peers/stock", c.peer);
        choose("stock");
        load_active_pro(profile_combo);   // a typed name emits no change when no row was active
        ASSERT_EQ(last_stored_to_set().username, "alice");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), last_stored_to_set().passwd.c_str());
        play_back(pap_session);
        write_file("/tmp/stubs/playback.delay", "0");
        output_capture out(1);
        connect_ppp(nullptr, nullptr);
        EXPECT_NE(out.text().find("my_io_watch():I try to watch " + c.watched + ".\n"), std::string::npos)
            << out.text();
        EXPECT_TRUE(wait_until([] { return status() == "Ready to use"; }, 20000)) << out.text();
        EXPECT_EQ(tooltip(), "Ready to use");
        EXPECT_EQ(tray_stock(), "gtk-network");
        EXPECT_NE(out.text().find("PPP session is 1\n"), std::string::npos)
            << "the first line is not lost\n" << out.text();
        auto followers = sandbox_processes(c.follower);
        EXPECT_EQ(followers.size(), 1u);
        EXPECT_EQ(followers, std::vector<int>{read_follower()});
        stop_log_watcher();
        unlink(SYSTEM_LOG);
    }
}

// Any local user can send the system logger lines under pppd's tag, with
// any [N], even from a program named pppd: none of them moves the status.
// Only root's pppd's own entries of the journal do.
TEST_F(Connect, LinesOtherUsersSendUnderPppdsNameMoveNothing)
{
    if (std::string why = setuid_unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(journald_runs());
    write_file("/etc/ppp/peers/stock", "noauth\nplugin rp-pppoe.so eth0\nuser \"alice\"\n");
    choose("stock");
    load_active_pro(profile_combo);
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), last_stored_to_set().passwd.c_str());
    // pppd's lines come when the test writes them.
    unlink("/tmp/stubs/pppd.playback");
    ASSERT_EQ(mkfifo("/tmp/stubs/pppd.playback", 0600), 0);
    write_file("/tmp/stubs/playback.delay", "0");
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    ASSERT_NE(out.text().find("my_io_watch():I try to watch the journal.\n"), std::string::npos)
        << out.text();
    // Opened for writing only once the playback reads it.
    int playback = open("/tmp/stubs/pppd.playback", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(playback, 0);
    auto say = [&](const std::string &line) {
        ASSERT_EQ(write(playback, (line + "\n").data(), line.size() + 1), ssize_t(line.size() + 1));
    };
    say("Using interface ppp0");
    ASSERT_TRUE(wait_until([] { return status() == "Connecting..."; })) << out.text();

    const std::string socket = "/run/systemd/journal/dev-log";
    std::filesystem::create_directories("/tmp/named");
    unlink("/tmp/named/pppd");
    ASSERT_EQ(symlink("/usr/bin/logger", "/tmp/named/pppd"), 0);
    const std::vector<std::vector<std::string>> spoofs = {
        {"/usr/bin/logger", "-u", socket, "-t", "pppd", "remote IP address 10.6.6.6"},
        {"/usr/bin/logger", "-u", socket, "-t", "pppd[1]", "Connection terminated."},
        {"/usr/bin/logger", "-u", socket, "--id=1", "-t", "pppd", "remote IP address 10.6.6.7"},
        // logger under the name pppd.
        {"/tmp/named/pppd", "-u", socket, "-t", "pppd", "remote IP address 10.6.6.8"},
    };
    for (const auto &spoof : spoofs) {
        SCOPED_TRACE(spoof.back());
        std::vector<std::string> command = as_nobody(spoof);
        std::vector<char *> argv;
        for (auto &word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The dialer ignores SIGCHLD; the exit status is wanted here.
        signal(SIGCHLD, SIG_DFL);
        gint status = -1;
        bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                nullptr, nullptr, &status, nullptr);
        signal(SIGCHLD, SIG_IGN);
        ASSERT_TRUE(ran);
        ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr));
    }
    // pppd's next line comes after all of them.
    say("LCP echo after the others");
    ASSERT_TRUE(wait_until([&] { return out.text().find("LCP echo after the others") != std::string::npos; }))
        << out.text();
    EXPECT_EQ(status(), "Connecting...");
    EXPECT_EQ(tray_stock(), "gtk-refresh");
    EXPECT_EQ(out.text().find("10.6.6."), std::string::npos) << out.text();
    EXPECT_EQ(out.text().find("Connection terminated."), std::string::npos) << out.text();
    say("remote IP address 10.0.0.1");
    EXPECT_TRUE(wait_until([] { return status() == "Ready to use"; })) << out.text();
    close(playback);
    unlink("/tmp/stubs/pppd.playback");
    stop_log_watcher();
}

// A peer file with no user line at all gets the typed user, so that pppd
// logs in under it and not under the machine's name.
TEST_F(Connect, APeerWithoutAUserLineGetsOne)
{
    write_file("/etc/ppp/peers/stock", "noauth\nplugin rp-pppoe.so eth0\n");
    choose("stock");
    load_active_pro(profile_combo);
    ASSERT_EQ(last_stored_to_set().username, "ERROR!");
    gtk_entry_set_text(GTK_ENTRY(user_entry), "alice");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "secret");
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("stock");
    EXPECT_NE(out.text().find("Profile saved.\n"), std::string::npos);
    EXPECT_EQ(read_file("/etc/ppp/peers/stock"), "noauth\nplugin rp-pppoe.so eth0\nuser \"alice\"\n");
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
}

// The dsl-provider the pppoe package installs names no user (its user
// option is commented out): loading it reads "ERROR!". A connect with the
// typed user adds the user option at the end and nothing else: no plugin
// line beside the pty command, which stays as it is. pppd is dialled as for
// any profile, and heard in the journal, the peer naming no log of its own.
// Loaded again, the profile shows the saved user, as pppd reads it.
TEST_F(Connect, DebiansStockDslProviderWithAPtyCommand)
{
    write_file("/etc/ppp/peers/dsl-provider", debian_dsl_provider);
    EXPECT_EQ(peer_logfiles("dsl-provider"), std::vector<std::string>{});
    choose("dsl-provider");
    load_active_pro(profile_combo);
    EXPECT_EQ(last_stored_to_set().username, "ERROR!");
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(user_entry)), std::string("ERROR!"));
    gtk_entry_set_text(GTK_ENTRY(user_entry), "alice");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "secret");
    play_back(pap_session);
    write_file("/tmp/stubs/playback.delay", "0");
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("dsl-provider");
    EXPECT_NE(out.text().find("Profile saved.\n"), std::string::npos) << out.text();
    EXPECT_NE(out.text().find("my_io_watch():I try to watch the journal.\n"), std::string::npos) << out.text();
    const std::string saved = read_file("/etc/ppp/peers/dsl-provider");
    EXPECT_EQ(saved, debian_dsl_provider + "user \"alice\"\n");
    EXPECT_EQ(saved.find("plugin"), std::string::npos);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
    EXPECT_TRUE(wait_until([] { return status() == "Ready to use"; }, 20000)) << out.text();
    EXPECT_EQ(tray_stock(), "gtk-network");
    stop_log_watcher();
    EXPECT_EQ(get_username_from("/etc/ppp/peers/dsl-provider"), "alice");
    load_active_pro(profile_combo);
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(user_entry)), std::string("alice"));
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(passwd_entry)), std::string(PASSWORD_PLACEHOLDER));
}

// A file that a crashed rewrite left under the old fixed name of the
// secrets' new file stops nothing; a save that really fails dials nothing.
TEST_F(Connect, SavesAreHonest)
{
    last_stored_to_set().username.clear();
    write_file("/etc/ppp/.pap-secrets.new-" + std::to_string(getpid()), "\"alice\" * \"half");
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    EXPECT_NE(out.text().find("Profile saved.\n"), std::string::npos);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");

    SetUp();
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "changed");
    unlink(PAP_SECRETS_FILE);
    ASSERT_EQ(mkdir(PAP_SECRETS_FILE, 0700), 0);
    answer_next(ui_answer::ok);
    connect_ppp(nullptr, nullptr);
    rmdir(PAP_SECRETS_FILE);
    expect_nothing_started();
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER)
        << "the stored values stay: the next connect saves again";
}

// The user's own hang-up while pppd still dials is no failure.
TEST_F(Connect, AHangUpWhileDiallingEndsQuietly)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    output_capture out(1);
    connect_ppp(nullptr, nullptr);
    expect_dialled("my-isp_2.x");
    ASSERT_TRUE(wait_until([] { return stub_calls("pppd").size() == 1; }));
    ASSERT_FALSE(sandbox_processes(PPPD_PROGRAM).empty()) << "pppd runs on, detached";
    dis_connect();
    EXPECT_TRUE(wait_until([] { return status() == "Disconnected."; })) << out.text();
    EXPECT_EQ(tooltip(), "Disconnected.");
    EXPECT_TRUE(dialogs->empty());
    EXPECT_NE(out.text().find("The link of my-isp_2.x was hung up .\n"), std::string::npos);
    *stop = true;
}

// With no access concentrator pppd's PPPoE discovery times out; while pppd
// keeps trying the status says so, and a pppd that gives up (no persist)
// ends in the failure dialog with the time-out as its reason.
TEST_F(Connect, NoAccessConcentrator)
{
    const std::string waiting = "The access concentrator does not answer; pppd keeps trying...";
    play_back({"Plugin rp-pppoe.so loaded.", "Timeout waiting for PADO packets",
               "Unable to complete PPPoE Discovery"});
    connect_ppp(nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return status() == waiting; }));
    EXPECT_EQ(tooltip(), waiting);
    EXPECT_TRUE(gtk_widget_get_visible(status_window));
    EXPECT_FALSE(sandbox_processes(PPPD_PROGRAM).empty()) << "pppd keeps trying";

    SetUp();
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    play_back({"Timeout waiting for PADO packets", "Unable to complete PPPoE Discovery", "Exit."});
    write_file("/tmp/stubs/pppd.ends", "");
    connect_ppp(nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }, 20000));
    *stop = true;
    expect_failed(*dialogs, "Timeout waiting for PADO packets");
}

// A link that was up drops while its pppd lives on (persist): pppd dials
// again by itself, so the status says so, with the cause in the tooltip, the
// tray goes offline and no dialog opens; the link back is ready to use as at
// a first connect. When the redialling pppd gives up and ends, the failure
// dialog comes, with the last cause pppd named.
class Redial : public Connect {
protected:
    // The link up over the stub pppd, which lives on, as pppd holding a link
    // does; pppd's later lines are written into the log it follows.
    void link_up()
    {
        play_back(pap_session);
        write_file("/tmp/stubs/playback.delay", "0");
        connect_ppp(nullptr, nullptr);
        ASSERT_NE(out.text().find("my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n"),
                  std::string::npos)
            << out.text();
        ASSERT_TRUE(wait_until([] { return status() == "Ready to use"; }, 20000)) << out.text();
        ASSERT_FALSE(sandbox_processes(PPPD_PROGRAM).empty()) << "pppd holds the link";
    }
    // Writes pppd's messages and waits until the dialer has printed the last.
    bool logs(const std::vector<std::string> &messages)
    {
        std::string text;
        for (const auto &m : messages)
            text += m + "\n";
        append_file(PPPD_LOG_FILE, text);
        // pppd's own log holds bare messages: each is printed whole.
        std::string last = "ADSL Dialer: STDOUT: " + messages.back() + "\n";
        return wait_until([&] { return out.text().find(last, printed) != std::string::npos; }, 20000) &&
               (printed = out.text().size(), true);
    }
    void expect_reconnecting(const std::string &cause)
    {
        EXPECT_EQ(status(), "Reconnecting...");
        EXPECT_EQ(tooltip(), "Reconnecting...\n" + cause);
        EXPECT_EQ(tray_stock(), "gtk-refresh");
        EXPECT_TRUE(pppd_redials());
        EXPECT_EQ(ui_find_dialog(), nullptr);
        EXPECT_FALSE(gtk_widget_get_visible(main_window)) << "a redial brings no window";
    }
    output_capture out{1};
    size_t printed = 0;
};

TEST_F(Redial, ADroppedLinkComesBackAndAGivenUpRedialIsAFailure)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    ASSERT_NO_FATAL_FAILURE(link_up());

    ASSERT_TRUE(logs({"LCP terminated by peer (User request)", "Modem hangup", "Connection terminated."}));
    expect_reconnecting("LCP terminated by peer (User request)");
    EXPECT_NE(out.text().find("The link of my-isp_2.x has dropped, its pppd runs on: "
                              "LCP terminated by peer (User request) .\n"),
              std::string::npos)
        << out.text();
    // pppd's steps while it dials again do not hide that it is a redial.
    ASSERT_TRUE(logs({"PPP session is 2", "Using interface ppp0", "Connect: ppp0 <--> eth0"}));
    expect_reconnecting("LCP terminated by peer (User request)");
    ASSERT_TRUE(logs({"PAP authentication succeeded", "replacing old default route to eth0 [192.168.77.1]",
                      "remote IP address 10.0.0.1"}));
    EXPECT_EQ(status(), "Ready to use");
    EXPECT_EQ(tooltip(), "Ready to use");
    EXPECT_EQ(tray_stock(), "gtk-network");
    EXPECT_FALSE(pppd_redials());
    EXPECT_FALSE(gtk_widget_get_visible(status_window));
    EXPECT_TRUE(dialogs->empty());

    // Dropped again; the redial finds no access concentrator, and pppd
    // (maxfail reached) gives up.
    ASSERT_TRUE(logs({"No response to 3 echo-requests", "Serial link appears to be disconnected.",
                      "Connection terminated."}));
    expect_reconnecting("Serial link appears to be disconnected.");
    ASSERT_TRUE(logs({"Timeout waiting for PADO packets", "Unable to complete PPPoE Discovery"}));
    expect_reconnecting("Timeout waiting for PADO packets");
    EXPECT_TRUE(dialogs->empty());
    end_stub_pppds();
    EXPECT_TRUE(wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }, 20000));
    *stop = true;
    expect_failed(*dialogs, "Timeout waiting for PADO packets");
    EXPECT_FALSE(pppd_redials());
}

// A pppd without persist ends right after its termination line: the failure
// dialog comes as promptly as ever.
TEST_F(Redial, APppdThatEndsWithItsLinkIsAFailure)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    ASSERT_NO_FATAL_FAILURE(link_up());
    append_file(PPPD_LOG_FILE, "LCP terminated by peer (User request)\nConnection terminated.\n");
    end_stub_pppds();
    EXPECT_TRUE(wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }, 20000));
    *stop = true;
    expect_failed(*dialogs, "LCP terminated by peer (User request)");
}

// A first dial whose login the server refuses: pppd (persist) would dial
// again and again with the wrong password, which locks many ISPs'
// accounts. The dialer tells the failure and ends that pppd through the
// helper's hang-up (poff), before the dialog waits for the user; nothing
// after tells of it as a hang-up. Cases over how the refusal reads.
TEST_F(Connect, ARefusedFirstLoginIsNotDialledAgain)
{
    struct refusal_case {
        const char *what;
        std::vector<std::string> lines;
        std::string reason;
    };
    const refusal_case cases[] = {
        {"PAP", {"Using interface ppp0", "Connect: ppp0 <--> eth0", "Remote message: Login incorrect",
                 "PAP authentication failed", "Connection terminated."},
         "PAP authentication failed"},
        // With a short holdoff pppd dials again before poff reaches it, and
        // tells of the end the dialer gave it.
        {"PAP, pppd quick to dial again",
         {"Using interface ppp0", "PAP authentication failed", "Connection terminated.", "Sent PADT",
          "PPP session is 2", "Using interface ppp0", "Connect: ppp0 <--> eth0", "Terminating on signal 15",
          "Connection terminated.", "Sent PADT"},
         "PAP authentication failed"},
        {"CHAP", {"Using interface ppp0", "Connect: ppp0 <--> eth0", "CHAP authentication failed: bad",
                  "CHAP authentication failed", "Modem hangup", "Connection terminated."},
         "CHAP authentication failed"},
        {"the server's end", {"Using interface ppp0", "LCP terminated by peer (Authentication failed)",
                              "Connection terminated."},
         "LCP terminated by peer (Authentication failed)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto capture = std::make_unique<output_capture>(1);
        auto dialogs = std::make_shared<std::vector<std::string>>();
        // The dialog is answered only once pppd has ended: it ends while the
        // dialog waits, not after.
        auto pppd_ended_first = std::make_shared<bool>(false);
        auto stop = std::make_shared<bool>(false);
        answerers_.push_back(stop);
        every_tick([dialogs, stop, pppd_ended_first] {
            if (*stop)
                return false;
            GtkWidget *dialog = ui_find_dialog();
            // An answered dialog stays until the hang-up running inside its
            // loop has returned.
            if (dialog == nullptr || g_object_get_data(G_OBJECT(dialog), "answered") != nullptr ||
                !sandbox_processes(PPPD_PROGRAM).empty())
                return true;
            g_object_set_data(G_OBJECT(dialog), "answered", dialog);
            *pppd_ended_first = true;
            dialogs->push_back(ui_dialog_text(dialog));
            EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
            return true;
        });
        play_back(c.lines);
        connect_ppp(nullptr, nullptr);
        bool answered = wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }, 20000);
        // Every line pppd wrote has been read before the end is looked at
        // (its last line may come more than once).
        const std::string last = "STDOUT: " + c.lines.back() + "\n";
        const auto times = [](const std::string &text, const std::string &part) {
            size_t n = 0;
            for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
                ++n;
            return n;
        };
        const size_t written = std::count(c.lines.begin(), c.lines.end(), c.lines.back());
        bool all_read = wait_until([&] { return times(capture->text(), last) == written; }, 20000);
        // gtest writes its failures where the capture takes them.
        struct { std::string text() const { return said; } std::string said; } out{capture->text()};
        capture.reset();
        EXPECT_TRUE(answered) << out.text();
        EXPECT_TRUE(all_read) << out.text();
        EXPECT_TRUE(*pppd_ended_first);
        // The connect's hang-up before it dialled, then the helper's hang-up
        // of the refused dial, each poff twice.
        EXPECT_EQ(stub_calls_after("poff", 4), std::vector<std::string>(4, "[my-isp_2.x]"));
        EXPECT_NE(out.text().find("The link of my-isp_2.x has failed: " + c.reason + " .\n"
                                  "The login of my-isp_2.x was refused at its first dial, its pppd is ended .\n"),
                  std::string::npos)
            << out.text();
        EXPECT_EQ(out.text().find("was hung up"), std::string::npos) << out.text();
        *stop = true;
        expect_failed(*dialogs, c.reason);
    }
}

// A first dial that fails for another cause is told as ever, and its pppd
// (persist) is left to try again, as the user's profile asks.
TEST_F(Connect, AFirstDialThatFailsOtherwiseIsNotEnded)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    output_capture out(1);
    play_back({"Using interface ppp0", "LCP terminated by peer (User request)", "Connection terminated."});
    connect_ppp(nullptr, nullptr);
    EXPECT_TRUE(wait_until([&] { return !dialogs->empty() && ui_find_dialog() == nullptr; }, 20000));
    *stop = true;
    expect_failed(*dialogs, "LCP terminated by peer (User request)");
    EXPECT_FALSE(sandbox_processes(PPPD_PROGRAM).empty()) << "pppd dials on";
    EXPECT_EQ(stub_calls("poff").size(), 2u) << "only the connect's own hang-up";
    EXPECT_EQ(out.text().find("was refused at its first dial"), std::string::npos);
}

// A link that was up and whose login is refused while pppd dials it again
// is the ISP's passing fault: pppd dials on, as persist asks, and the
// status says so; the login accepted again brings the link back.
TEST_F(Redial, ALoginRefusedWhileRedialingDialsOn)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    ASSERT_NO_FATAL_FAILURE(link_up());
    clear_stub_calls();
    ASSERT_TRUE(logs({"LCP terminated by peer (User request)", "Modem hangup", "Connection terminated."}));
    expect_reconnecting("LCP terminated by peer (User request)");
    ASSERT_TRUE(logs({"Using interface ppp0", "Remote message: Login incorrect", "PAP authentication failed",
                      "Connection terminated."}));
    expect_reconnecting("PAP authentication failed");
    ASSERT_TRUE(logs({"Using interface ppp0", "PAP authentication failed", "Connection terminated."}));
    expect_reconnecting("PAP authentication failed");
    EXPECT_FALSE(sandbox_processes(PPPD_PROGRAM).empty()) << "pppd dials on";
    EXPECT_TRUE(stub_calls("poff").empty()) << "nothing ends it";
    ASSERT_TRUE(logs({"PAP authentication succeeded", "remote IP address 10.0.0.1"}));
    EXPECT_EQ(status(), "Ready to use");
    EXPECT_TRUE(dialogs->empty());
    EXPECT_EQ(out.text().find("was refused at its first dial"), std::string::npos);
    *stop = true;
}

// The user's hang-up ends the redialling pppd, quietly.
TEST_F(Redial, AHangUpEndsTheRedial)
{
    auto dialogs = std::make_shared<std::vector<std::string>>();
    auto stop = answer_failures(dialogs);
    ASSERT_NO_FATAL_FAILURE(link_up());
    ASSERT_TRUE(logs({"Modem hangup", "Connection terminated."}));
    expect_reconnecting("Modem hangup");
    clear_stub_calls();
    dis_connect();
    EXPECT_EQ(stub_calls("poff"), (std::vector<std::string>{"[my-isp_2.x]", "[my-isp_2.x]"}));
    EXPECT_TRUE(wait_until([] { return sandbox_processes(PPPD_PROGRAM).empty(); }));
    EXPECT_TRUE(wait_until([] { return status() == "Disconnected."; }));
    EXPECT_EQ(tooltip(), "Disconnected.");
    EXPECT_FALSE(pppd_redials());
    EXPECT_TRUE(dialogs->empty());
    *stop = true;
}

} // namespace

// A reconnect over a pppd that takes a while to end: the helper waits for
// it while the windows' main loop runs on, and a second connect pressed
// meanwhile is refused rather than started on top of the first.
TEST_F(Redial, AReconnectOverASlowPppdLeavesTheWindowsAnswering)
{
    write_file("/tmp/stubs/pppd.end_delay", "1.5");
    ASSERT_NO_FATAL_FAILURE(link_up());
    clear_stub_calls();
    struct loop_watch {
        int busy_ticks = 0;
        bool connected = false;
    } watch;
    guint tick = g_timeout_add(20, [](gpointer data) -> gboolean {
        auto *w = static_cast<loop_watch *>(data);
        if (helper_busy() && w->busy_ticks++ == 0)
            connect_ppp(nullptr, nullptr);
        return G_SOURCE_CONTINUE;
    }, &watch);
    // Pressed from within the main loop, as a click is.
    g_idle_add([](gpointer data) -> gboolean {
        connect_ppp(nullptr, nullptr);
        static_cast<loop_watch *>(data)->connected = true;
        return G_SOURCE_REMOVE;
    }, &watch);
    EXPECT_TRUE(wait_until([&] { return watch.connected; }, 30000));
    g_source_remove(tick);
    EXPECT_GT(watch.busy_ticks, 0) << "the main loop ran while the helper worked";
    EXPECT_NE(out.text().find("connect_ppp(): the helper is still at the last request, nothing is done .\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(stub_calls("pppd"), std::vector<std::string>{"[call][my-isp_2.x]"}) << "one connect, not two";
    EXPECT_TRUE(wait_until([] { return status() == "Ready to use"; }, 20000)) << out.text();
}
