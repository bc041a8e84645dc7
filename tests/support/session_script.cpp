// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/session_script.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/settings.h"
#include "helper/helper.h"
#include "support/support.h"

namespace {

const std::string main_title = "ADSL network connecting";
const std::string status_title = "connection status";
const std::string log_file = PPPD_LOG_FILE;

const std::vector<std::string> session_lines = {
    "Plugin rp-pppoe.so loaded.",
    "PPP session is 1",
    "Using interface ppp0",
    "Connect: ppp0 <--> eth0",
    "PAP authentication succeeded",
    "replacing old default route to eth0 [192.168.77.1]",
    "local  IP address 10.0.0.2",
    "remote IP address 10.0.0.1",
    "primary   DNS address 10.0.0.53",
};

std::string xdo(const std::string &args)
{
    return run_command("xdotool " + args);
}

bool shown(const std::string &title)
{
    return visible_window(title) != "";
}

size_t count_of(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// The message dialog has no title of its own: the dialer's shown window that
// is neither of the two named ones.
std::string message_dialog()
{
    std::string ids = xdo("search --onlyvisible --class Corvane");
    for (size_t pos = 0; pos < ids.size();) {
        size_t end = ids.find('\n', pos);
        std::string id = ids.substr(pos, end - pos);
        pos = end == std::string::npos ? ids.size() : end + 1;
        std::string name = xdo("getwindowname " + id);
        name = name.substr(0, name.find('\n'));
        if (!id.empty() && name != main_title && name != status_title)
            return id;
    }
    return "";
}

void keys_to_main(const std::string &keys)
{
    std::string id = visible_window(main_title);
    ASSERT_NE(id, "") << "the main window is not shown";
    xdo("windowactivate --sync " + id + " " + keys);
}

void await(dialer_process &d, const session_script &s, const std::function<bool()> &what,
           const std::string &awaited)
{
    ASSERT_TRUE(wait_until(what, s.limit_ms)) << "waited in vain for " << awaited << "\n"
                                              << d.out() << d.err();
}

void await_out(dialer_process &d, const session_script &s, const std::string &text, size_t times = 1)
{
    await(d, s, [&] { return count_of(d.out(), text) >= times; }, "\"" + text + "\"");
}

// Each tick while offline opens the count log: the moment right after one is
// the start of a full tick period.
void await_count_log_read(dialer_process &d, const session_script &s)
{
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, COUNT_LOG, IN_OPEN);
    char events[4096];
    await(d, s, [&] { return read(watch, events, sizeof events) > 0; }, "a tick reading the count log");
    close(watch);
}

// ppp0 stays until a tick has seen it, which the counting script then shows
// when it has gone: the seconds the ticks counted. The ticks come every two
// seconds; a tick that missed the link (a loaded machine) makes the next
// round hold it longer.
void ppp_interface_comes_and_goes(dialer_process &d, const session_script &s)
{
    size_t counted = stub_calls("pppoecount.sh").size();
    for (int hold_s = 3; hold_s <= 48; hold_s *= 2) {
        ASSERT_NO_FATAL_FAILURE(await_count_log_read(d, s));
        ASSERT_EQ(system("ip tuntap add dev ppp0 mode tun && ip link set ppp0 up"), 0);
        if (s.connected && hold_s == 3)
            s.connected();
        std::this_thread::sleep_for(std::chrono::seconds(hold_s));
        ASSERT_EQ(system("ip tuntap del dev ppp0 mode tun"), 0);
        ASSERT_NO_FATAL_FAILURE(await_count_log_read(d, s));
        if (stub_calls_after("pppoecount.sh", counted + 1, 5000).size() > counted)
            break;
    }
    auto calls = stub_calls("pppoecount.sh");
    ASSERT_GT(calls.size(), counted) << "no tick saw ppp0";
    EXPECT_TRUE(calls.back().starts_with("[alice][")) << calls.back();
}

} // namespace

void write_session_files()
{
    unlink(PID_FILE);
    unlink(log_file.c_str());
    unlink(SYSTEM_LOG);
    clear_stub_calls();
    // Peers as the dialer writes them name its log file, which the stub
    // pppd's playback writes and the dialer follows.
    write_file("/etc/ppp/peers/myisp",
               "plugin rp-pppoe.so eth0\nuser \"alice\"\nlogfile " + log_file + "\n");
    write_file("/etc/ppp/peers/second",
               "plugin rp-pppoe.so eth0\nuser \"bob\"\nlogfile " + log_file + "\n");
    for (const char *path : {PAP_SECRETS_FILE, CHAP_SECRETS_FILE})
        write_file(path, "\"alice\" * \"old-pw\"\n\"bob\" * \"bob-pw\"\n");
    write_file(COUNT_LOG, "alice=10\n");
    std::string lines;
    for (const auto &l : session_lines)
        lines += l + "\n";
    write_file("/tmp/stubs/pppd.playback", lines);
    write_file("/tmp/stubs/playback.follow", "");
}

std::vector<int> helper_processes()
{
    return sandbox_processes("corvane-helper");
}

void run_session(dialer_process &d, const session_script &s)
{
    const std::string loaded = "load_active_pro()->Default file :/etc/ppp/peers/";
    await(d, s, [] { return shown(main_title); }, "the main window");
    await_out(d, s, loaded + "myisp", 1);

    // The chooser's entry is the second stop of the focus chain; the user
    // and password entries come three and four stops after it.
    ASSERT_NO_FATAL_FAILURE(keys_to_main("key --clearmodifiers Tab Tab"));
    ASSERT_NO_FATAL_FAILURE(keys_to_main("type --delay 30 second"));
    await_out(d, s, loaded + "second");
    ASSERT_NO_FATAL_FAILURE(keys_to_main("key --clearmodifiers ctrl+a"));
    ASSERT_NO_FATAL_FAILURE(keys_to_main("type --delay 30 myisp"));
    await_out(d, s, loaded + "myisp", 2);
    ASSERT_NO_FATAL_FAILURE(keys_to_main("key --clearmodifiers Tab Tab Tab"));
    ASSERT_NO_FATAL_FAILURE(keys_to_main("type --delay 30 " + s.password));
    ASSERT_NO_FATAL_FAILURE(keys_to_main("key --clearmodifiers Return"));
    await_out(d, s, "Profile saved.");

    // Every status line, to the link being ready to use.
    await_out(d, s, "ADSL Dialer: STDOUT: " + session_lines.back());
    await(d, s, [] { return !shown(status_title) && !shown(main_title); }, "the link ready to use");
    ASSERT_NO_FATAL_FAILURE(ppp_interface_comes_and_goes(d, s));

    // The link ends and pppd with it (no redial): the failure dialog,
    // answered, brings the form back.
    append_file(log_file, "Connection terminated.\n");
    for (int pid : sandbox_processes(PPPD_PROGRAM))
        kill(pid, SIGTERM);
    await(d, s, [] { return message_dialog() != ""; }, "the failure dialog");
    xdo("windowactivate --sync " + message_dialog() + " key --clearmodifiers Return");
    await(d, s, [] { return shown(main_title) && message_dialog() == ""; },
          "the main window after the dialog");

    // Closing the form while offline hangs up and quits.
    size_t poffs = stub_calls("poff").size();
    ASSERT_NO_FATAL_FAILURE(keys_to_main("key --clearmodifiers alt+F4"));
    await(d, s, [&] { return d.wait_exit(0); }, "the dialer's end");
    EXPECT_EQ(d.status(), 0);
    EXPECT_GT(stub_calls("poff").size(), poffs) << "closing the form hangs up";
}
