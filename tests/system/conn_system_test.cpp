// SPDX-License-Identifier: GPL-2.0-or-later
// The real dialer connecting and hanging up as a user meets it: started
// with "on" or "off" or driven by keys, the tray icon (embedded in trayer)
// and its menu, the window manager's close; pppd is the sandbox's stub,
// which plays a recorded pppd log back into the log the dialer follows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/app.h"
#include "helper/helper.h"
#include "support/app_process.h"
#include "support/support.h"

namespace {

const std::string main_title = "ADSL network connecting";
const std::string status_title = "connection status";
const std::string last_line = "corvane: My_exit was runed .\n";

const std::vector<std::string> pap_session = {
    "PPP session is 1",
    "Connected to 5e:fe:0f:dd:1c:fe via interface eth0",
    "Using interface ppp0",
    "Connect: ppp0 <--> eth0",
    "Remote message: Login ok",
    "PAP authentication succeeded",
    "peer from calling number 5E:FE:0F:DD:1C:FE authorized",
    "replacing old default route to eth0 [192.168.77.1]",
    "local  IP address 10.0.0.2",
    "remote IP address 10.0.0.1",
    "primary   DNS address 10.0.0.53",
};

const std::vector<std::string> wrong_password = {
    "Plugin rp-pppoe.so loaded.",
    "pppd 2.4.9 started by root, uid 0",
    "PPP session is 1",
    "Connected to 5e:fe:0f:dd:1c:fe via interface eth0",
    "Using interface ppp0",
    "Connect: ppp0 <--> eth0",
    "Remote message: Login incorrect",
    "PAP authentication failed",
    "Connection terminated.",
};

std::string xdo(const std::string &args)
{
    return run_command("xdotool " + args);
}

std::string first_line(const std::string &text)
{
    return text.substr(0, text.find('\n'));
}

// The tray icon is the dialer's window embedded in trayer's panel.
std::string tray_icon()
{
    std::string panel = first_line(xdo("search --classname '^panel$'"));
    if (panel.empty())
        return "";
    std::string tree = run_command("xwininfo -tree -id " + panel);
    size_t at = tree.find("(\"corvane\" \"Corvane\")");
    if (at == std::string::npos)
        return "";
    size_t start = tree.rfind('\n', at) + 1;
    start = tree.find_first_not_of(' ', start);
    return tree.substr(start, tree.find(' ', start) - start);
}

bool override_redirect(const std::string &window)
{
    return run_command("xwininfo -id " + window).find("Override Redirect State: yes") !=
           std::string::npos;
}

// Visible windows of the dialer, apart from the tray icon.
std::vector<std::string> dialer_windows(bool popups)
{
    std::string icon = tray_icon();
    std::vector<std::string> found;
    std::string ids = xdo("search --onlyvisible --class Corvane");
    for (size_t pos = 0; pos < ids.size();) {
        size_t end = ids.find('\n', pos);
        std::string decimal = ids.substr(pos, end - pos);
        pos = end == std::string::npos ? ids.size() : end + 1;
        char hex[32];
        snprintf(hex, sizeof hex, "0x%lx", std::stoul(decimal));
        if (hex != icon && override_redirect(decimal) == popups)
            found.push_back(decimal);
    }
    return found;
}

// The message dialog has no title of its own: it is the dialer's window
// that is neither of the two named ones.
std::string message_dialog_window()
{
    for (const auto &w : dialer_windows(false)) {
        std::string name = first_line(xdo("getwindowname " + w));
        if (name != main_title && name != status_title)
            return w;
    }
    return "";
}

bool shown(const std::string &title)
{
    return visible_window(title) != "";
}

int xwininfo_value(const std::string &info, const std::string &key)
{
    size_t at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
}

// trayer embeds the icon first and gives it its size a moment later (it
// starts one pixel wide): a click before that lands beside it.
void click_tray(int button)
{
    std::string icon = tray_icon();
    ASSERT_NE(icon, "");
    std::string info;
    ASSERT_TRUE(wait_until([&] {
        info = run_command("xwininfo -id " + icon);
        return xwininfo_value(info, "Width:") > 10 && xwininfo_value(info, "Height:") > 10;
    })) << info;
    xdo("mousemove --window " + icon + " 10 10 click " + std::to_string(button));
}

// Opens the tray menu and chooses an item by its access key.
void choose_from_tray_menu(const std::string &key)
{
    ASSERT_NO_FATAL_FAILURE(click_tray(3));
    ASSERT_TRUE(wait_until([] { return !dialer_windows(true).empty(); }));
    xdo("key " + key);
}

void press_in(const std::string &title, const std::string &keys)
{
    // The window manager may still be mapping it after the dialer showed it.
    std::string id;
    ASSERT_TRUE(wait_until([&] { return (id = visible_window(title)) != ""; })) << title;
    xdo("windowactivate --sync " + id + " key --clearmodifiers " + keys);
}

// Clicks the close button that the window manager puts at the right end of
// the window's title bar.
void click_close_button(const std::string &title)
{
    std::string id = visible_window(title);
    ASSERT_NE(id, "");
    std::string info = run_command("xwininfo -id " + id);
    int x = xwininfo_value(info, "Absolute upper-left X:");
    int y = xwininfo_value(info, "Absolute upper-left Y:");
    int width = xwininfo_value(info, "Width:");
    ASSERT_TRUE(x >= 0 && y >= 0 && width > 0) << info;
    xdo("mousemove " + std::to_string(x + width - 10) + " " + std::to_string(y - 10) + " click 1");
}

// tail following a log in this sandbox (others on the machine may run
// their own).
int our_tails()
{
    return int(sandbox_processes(std::string("/usr/bin/tail\0-s1\0", 18)).size());
}

// True when the pieces appear in the text in this order.
testing::AssertionResult in_order(const std::string &text, const std::vector<std::string> &pieces)
{
    size_t at = 0;
    for (const auto &p : pieces) {
        size_t found = text.find(p, at);
        if (found == std::string::npos)
            return testing::AssertionFailure() << "missing in order: \"" << p << "\"\n" << text;
        at = found + p.size();
    }
    return testing::AssertionSuccess();
}

class ConnSystem : public testing::Test {
protected:
    void SetUp() override
    {
        // The playback of the test before has ended with it.
        ASSERT_TRUE(wait_until([] { return sandbox_processes("/tmp/stubs/playback").empty(); }))
            << "a playback of the test before still runs";
        unlink(PID_FILE);
        unlink(PPPD_LOG_FILE);
        unlink(SYSTEM_LOG);
        unlink("/tmp/stubs/pppd.playback");
        clear_stub_calls();
        // As the dialer writes its peers: pppd copies its messages there.
        write_file("/etc/ppp/peers/myisp",
                   "user \"alice\"\nplugin rp-pppoe.so eth0\nlogfile " + std::string(PPPD_LOG_FILE) + "\n");
        // pppd's first lines come at once, before a follower started after
        // the spawn could have opened the log.
        write_file("/tmp/stubs/playback.delay", "0");
    }
    void TearDown() override
    {
        unlink(PID_FILE);
        // A case that failed early leaves its playback waiting for a tail
        // that never comes; it must not hold up the next case.
        for (int pid : sandbox_processes("/tmp/stubs/playback"))
            kill(pid, SIGTERM);
    }

    static void play_back(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const auto &l : lines)
            text += l + "\n";
        write_file("/tmp/stubs/pppd.playback", text);
    }

    static void wait_owner(const dialer_process &d)
    {
        std::string own = std::to_string(d.pid());
        ASSERT_TRUE(wait_until([&] { return read_file(PID_FILE) == own; }, 30000)) << d.err();
    }

    static void wait_out(const dialer_process &d, const std::string &text, int timeout_ms = 20000)
    {
        ASSERT_TRUE(wait_until([&] { return d.out().find(text) != std::string::npos; }, timeout_ms))
            << "waiting for \"" << text << "\"\n" << d.out() << read_file("/tmp/stubs/playback.log");
    }

    // "on" over the PAP session played back: the dialer owns the pid file,
    // has passed on pppd's last line, the DNS address, and before it the
    // PIECES in this order.
    static void wait_session_up(const dialer_process &d, const std::vector<std::string> &pieces)
    {
        ASSERT_NO_FATAL_FAILURE(wait_owner(d));
        // pppd's lines come at once: the status window may be gone again
        // before it could be seen.
        ASSERT_NO_FATAL_FAILURE(wait_out(d, "ADSL Dialer: STDOUT: primary   DNS address 10.0.0.53\n"));
        EXPECT_TRUE(in_order(d.out(), pieces));
    }

    // Ready to use: the status window goes; the main window never came.
    static void expect_ready_to_use()
    {
        EXPECT_TRUE(wait_until([] { return !shown(status_title); }));
        EXPECT_FALSE(shown(main_title));
    }

    // A quit through any path ends as the pid file's owner: the file gone,
    // tail stopped, one poff of its own after the hang-ups before it.
    static void expect_owner_exit(dialer_process &d, size_t poff_runs)
    {
        // The exit runs the toolkit's own exit handlers too, which may wait on
        // the accessibility bus of a loaded machine.
        ASSERT_TRUE(d.wait_exit(60000)) << d.err();
        EXPECT_EQ(d.status(), 0);
        EXPECT_FALSE(file_exists(PID_FILE));
        EXPECT_EQ(stub_calls("poff"), std::vector<std::string>(poff_runs, "[myisp]"));
        std::string err = d.err();
        EXPECT_TRUE(err.ends_with(last_line)) << err;
        EXPECT_TRUE(wait_until([] { return our_tails() == 0; }));
    }
};

TEST_F(ConnSystem, OnFollowsPppdsOwnLogToReadyAndTheTrayMenuQuits)
{
    play_back(pap_session);
    dialer_process d({"on"});
    ASSERT_NO_FATAL_FAILURE(wait_session_up(d, {
        "dis_connect:adslname -> myisp\n",
        "EXEC /usr/sbin/pppd call myisp\n",
        "my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n",
        "ADSL Dialer: STDOUT: PPP session is 1\n",
        "ADSL Dialer: STDOUT: Using interface ppp0\nUSEFUL: Using interface ppp0\n",
        "ADSL Dialer: STDOUT: Connect: ppp0 <--> eth0\n",
        "ADSL Dialer: STDOUT: PAP authentication succeeded\n",
        "ADSL Dialer: STDOUT: replacing old default route to eth0 [192.168.77.1]\n",
        "ADSL Dialer: STDOUT: remote IP address 10.0.0.1\n",
    }));
    EXPECT_EQ(stub_calls("pppd"), std::vector<std::string>{"[call][myisp]"});
    expect_ready_to_use();
    EXPECT_EQ(our_tails(), 1);

    ASSERT_NO_FATAL_FAILURE(choose_from_tray_menu("q"));
    expect_owner_exit(d, 2 + 2 + 1);
}

// The system log holds other programs' lines, phrases and all, and any
// user's: the dialer follows pppd's own log in its place.
TEST_F(ConnSystem, OnIgnoresTheSystemLogAndAFailedLoginBringsTheFormBack)
{
    write_file(SYSTEM_LOG, "Dec 16 23:18:30 host systemd[1]: Started Session 3 of user alice.\n");
    play_back(wrong_password);
    dialer_process d({"on"});
    ASSERT_NO_FATAL_FAILURE(wait_owner(d));
    ASSERT_NO_FATAL_FAILURE(wait_out(d, "my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n"));
    ASSERT_NO_FATAL_FAILURE(wait_out(d, "USEFUL: Using interface"));
    append_file(SYSTEM_LOG, "Dec 16 23:18:36 host NetworkManager[9]: remote IP address 10.9.9.9\n"
                            "Dec 16 23:18:36 host pppd[1]: remote IP address 10.6.6.6\n");
    ASSERT_TRUE(wait_until([] { return message_dialog_window() != ""; }, 30000)) << d.out();
    EXPECT_TRUE(in_order(d.out(), {
        "ADSL Dialer: STDOUT: Plugin rp-pppoe.so loaded.\n",
        "ADSL Dialer: STDOUT: pppd 2.4.9 started by root, uid 0\n",
        "ADSL Dialer: STDOUT: Using interface ppp0\nUSEFUL: Using interface ppp0\n",
        "ADSL Dialer: STDOUT: PAP authentication failed\n",
        "ADSL Dialer: STDOUT: Connection terminated.\n",
    }));
    EXPECT_EQ(d.out().find("10.6.6.6"), std::string::npos);
    EXPECT_EQ(d.out().find("Started Session"), std::string::npos);
    EXPECT_EQ(d.out().find("10.9.9.9"), std::string::npos);
    EXPECT_NE(d.out().find("The link of myisp has failed: PAP authentication failed .\n"),
              std::string::npos)
        << d.out();
    // The login refused at the first dial: its pppd is ended, not left to
    // dial again with the same password.
    EXPECT_TRUE(wait_until([&] {
        return d.out().find("The login of myisp was refused at its first dial, its pppd is ended .\n") !=
               std::string::npos;
    })) << d.out();
    EXPECT_TRUE(shown(status_title));

    std::string dialog = message_dialog_window();
    xdo("windowactivate --sync " + dialog + " key --clearmodifiers Return");
    ASSERT_TRUE(wait_until([] { return shown(main_title) && !shown(status_title); }));
    // The dialog's window goes a moment after its answer.
    EXPECT_TRUE(wait_until([] { return message_dialog_window() == ""; }));

    ASSERT_NO_FATAL_FAILURE(press_in(main_title, "Escape"));
    // poff: the connect's hang-up, that of the refused dial, and the exit's.
    expect_owner_exit(d, 2 + 2 + 1);
}

TEST_F(ConnSystem, EnterConnectsTheTrayMenuConnectsAgainClosingTheStatusWindowQuits)
{
    dialer_process d({});
    ASSERT_NO_FATAL_FAILURE(wait_owner(d));
    ASSERT_TRUE(wait_until([] { return shown(main_title); }));
    ASSERT_NO_FATAL_FAILURE(press_in(main_title, "Return"));
    ASSERT_TRUE(wait_until([] { return shown(status_title) && !shown(main_title); }));
    ASSERT_TRUE(wait_until([] { return stub_calls("pppd").size() == 1; }));

    ASSERT_NO_FATAL_FAILURE(choose_from_tray_menu("c"));
    ASSERT_TRUE(wait_until([] { return stub_calls("pppd").size() == 2; }));
    EXPECT_EQ(stub_calls("pppd"), (std::vector<std::string>{"[call][myisp]", "[call][myisp]"}));
    // Each connect follows the log from its own start, with one tail.
    ASSERT_TRUE(wait_until([&] {
        std::string out = d.out();
        size_t first = out.find("my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n");
        return first != std::string::npos &&
               out.find("my_io_watch():I try to watch " + std::string(PPPD_LOG_FILE) + ".\n", first + 1) != std::string::npos;
    })) << d.out();
    EXPECT_TRUE(wait_until([] { return our_tails() == 1; }));

    ASSERT_NO_FATAL_FAILURE(click_close_button(status_title));
    expect_owner_exit(d, 2 + 2 + 2 + 1);
}

TEST_F(ConnSystem, OffHangsUpAndShowsTheFormTheTrayIconTogglesItAndClosingQuits)
{
    dialer_process d({"off"});
    ASSERT_NO_FATAL_FAILURE(wait_owner(d));
    ASSERT_TRUE(wait_until([] { return shown(main_title); }));
    EXPECT_TRUE(in_order(d.out(), {"dis_connect:adslname -> myisp\n", "EXEC /usr/bin/poff myisp\n",
                                   "dis_connect:my_exec(): return 0 \n"}));
    EXPECT_EQ(stub_calls("poff"), (std::vector<std::string>{"[myisp]", "[myisp]"}));
    EXPECT_TRUE(stub_calls("pppd").empty());

    // A click on the icon hides the window that has the keyboard; the menu's
    // "_Show" brings it back, and so does the next click once it is hidden.
    // The window manager names the active window before GTK, which takes
    // the focus itself when asked to, has it: only once the X server's
    // input focus is on the window does the focus event reach the dialer
    // ahead of the click that follows.
    auto main_active = [] {
        std::string id = visible_window(main_title);
        return !id.empty() && first_line(xdo("getactivewindow")) == id &&
               first_line(xdo("getwindowfocus")) == id;
    };
    xdo("windowactivate --sync " + visible_window(main_title));
    ASSERT_TRUE(wait_until(main_active));
    ASSERT_NO_FATAL_FAILURE(click_tray(1));
    ASSERT_TRUE(wait_until([] { return !shown(main_title); }));
    ASSERT_NO_FATAL_FAILURE(choose_from_tray_menu("s"));
    ASSERT_TRUE(wait_until(main_active));
    ASSERT_NO_FATAL_FAILURE(click_tray(1));
    ASSERT_TRUE(wait_until([] { return !shown(main_title); }));
    ASSERT_NO_FATAL_FAILURE(click_tray(1));
    ASSERT_TRUE(wait_until(main_active));

    ASSERT_NO_FATAL_FAILURE(click_close_button(main_title));
    expect_owner_exit(d, 2 + 2 + 1);
    EXPECT_TRUE(stub_calls("pppd").empty());
}

// A peer written by hand or by Debian's own tools names no logfile; on a
// system that keeps its log in the journal only, pppd is heard there.
TEST_F(ConnSystem, AStockPeerOnAJournalOnlySystemReachesReadyToUse)
{
    write_file("/etc/ppp/peers/myisp", "noipdefault\ndefaultroute\nreplacedefaultroute\nhide-password\n"
                                       "noauth\npersist\nplugin rp-pppoe.so eth0\nuser \"alice\"\n"
                                       "usepeerdns\n");
    ASSERT_TRUE(journald_runs());
    play_back(pap_session);
    dialer_process d({"on"});
    ASSERT_NO_FATAL_FAILURE(wait_session_up(d, {
        "EXEC /usr/sbin/pppd call myisp\n",
        "my_io_watch():I try to watch the journal.\n",
        "ADSL Dialer: STDOUT: PPP session is 1\n",
        "ADSL Dialer: STDOUT: remote IP address 10.0.0.1\n",
    }));
    // The dialer's own log file is made ready at every connect; this peer
    // has pppd write nothing there.
    EXPECT_EQ(read_file(PPPD_LOG_FILE), "");
    expect_ready_to_use();
    EXPECT_TRUE(journald_runs());
    ASSERT_NO_FATAL_FAILURE(choose_from_tray_menu("q"));
    ASSERT_TRUE(d.wait_exit()) << d.err();
    EXPECT_TRUE(wait_until([] { return sandbox_processes("/usr/bin/journalctl").empty(); }))
        << "the exit clean-up stops the follower";
}

} // namespace
