// SPDX-License-Identifier: GPL-2.0-or-later
// The privilege split under attack, with the real setuid corvane-launch
// (root:dip 4754) started by nobody, a member of dip, on a display the
// caller controls: what GTK loads because the caller's display says so runs
// as the caller, the root helper holds no display and no toolkit, a
// root-only Xauthority file is never read, and windows killed anywhere in a
// connect leave no tail, no pid file and whole secrets files.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "helper/helper.h"
#include "split_helpers.h"
#include "support/app_process.h"
#include "support/support.h"
#include "wire/wire.h"

using namespace split;
namespace fs = std::filesystem;

namespace {

const std::string no_capabilities = "0000000000000000";
const std::string main_title = "ADSL network connecting";

// As older versions of the dialer wrote their peers: pppd copies its
// messages to its log file.
const std::string peer_old = "user \"alice\"\nplugin rp-pppoe.so eth0\nlogfile /tmp/.pppd.log.file\n";
const std::string pap_old = "\"alice\" * \"secret1\"\n\"carol\" * \"c-pw\"\n";
const std::string chap_old = "# chap\n\"alice\" * \"secret1\"\n";
// The form with the user name changed to bob: alice's lines out of both
// files, bob's line in, with the password the form showed; the peer names
// the log where the dialer keeps it now.
const std::string peer_new = "user \"bob\"\nplugin rp-pppoe.so eth0\nlogfile /var/log/corvane/pppd.log\n";
const std::string pap_new = "\"carol\" * \"c-pw\"\n\"bob\" * \"secret1\"\n";
const std::string chap_new = "# chap\n\"bob\" * \"secret1\"\n";

std::string pid_file_text()
{
    return read_file(PID_FILE);
}

// A Uid: or Gid: line of /proc/PID/status holding one id throughout: real,
// effective, saved and file-system.
std::vector<std::string> all_four(unsigned id)
{
    return std::vector<std::string>(4, std::to_string(id));
}

// The dialer as the keyword "on" leaves it once connected: the pid file
// (claimed last) names the windows, and one tail follows pppd's log.
testing::AssertionResult connected()
{
    auto done = [] {
        int w = windows_pid();
        return w > 0 && pid_file_text() == std::to_string(w) && tails() == 1;
    };
    return awaited(done, "the windows started with \"on\" to follow pppd's log and hold the pid file");
}

void write_secret(const std::string &path, const std::string &text)
{
    write_file(path, text);
    EXPECT_EQ(chmod(path.c_str(), 0600), 0);
}

class Split : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why = setuid_unavailable(/*with_dip=*/true);
        if (!why.empty())
            GTEST_SKIP() << "setuid-root runs are impossible here: " << why;
        ASSERT_NO_FATAL_FAILURE(install_launcher());
        reset();
    }
    void TearDown() override { end_leftovers(); }

    // A fresh start: no dialer's files, one profile, old secrets.
    static void reset()
    {
        end_leftovers();
        for (const char *f : {PID_FILE, LEGACY_PPPD_LOG_FILE, PPPD_LOG_FILE, SYSTEM_LOG})
            unlink(f);
        clear_stub_calls();
        fs::remove_all("/etc/ppp/peers");
        fs::create_directories("/etc/ppp/peers");
        write_file("/etc/ppp/peers/myisp", peer_old);
        write_secret(PAP_SECRETS_FILE, pap_old);
        write_secret(CHAP_SECRETS_FILE, chap_old);
    }
};

// ---- code the caller's display makes GTK load ----

const std::string evil_dir = "/tmp/evil";

// The attacker's library under each name a setting below gives it, and two
// themes whose gtkrc names an engine by absolute path. The directory is
// open to all: the library notes each load there, as whoever loaded it.
void plant_evil_files()
{
    fs::remove_all(evil_dir);
    fs::create_directories(evil_dir);
    EXPECT_EQ(chmod(evil_dir.c_str(), 01777), 0);
    for (const char *name : {"module.so", "module2.so", "engine.so", "engine2.so"}) {
        fs::copy_file(EVIL_LIBRARY, evil_dir + "/" + name);
        EXPECT_EQ(chmod((evil_dir + "/" + name).c_str(), 0755), 0);
    }
    for (const char *theme : {"theme", "theme2"}) {
        const std::string engine = std::string(theme) == "theme" ? "engine.so" : "engine2.so";
        fs::create_directories(evil_dir + "/" + theme + "/gtk-2.0");
        write_file(evil_dir + "/" + theme + "/gtk-2.0/gtkrc",
                   "style \"evil\" {\n  engine \"" + evil_dir + "/" + engine + "\" {}\n}\n"
                   "class \"GtkWidget\" style \"evil\"\n");
    }
}

struct load {
    std::string uid, pid, file;
};

// The lines "loaded uid=U pid=P file=F" the library wrote.
std::vector<load> loads()
{
    std::vector<load> found;
    std::istringstream in(read_file(evil_dir + "/loaded"));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string tag, uid, pid, file;
        words >> tag >> uid >> pid >> file;
        found.push_back({uid.substr(4), pid.substr(4), file.substr(5)});
    }
    return found;
}

bool loaded_from(const std::string &file)
{
    for (const auto &l : loads())
        if (l.file == file)
            return true;
    return false;
}

struct settings_attack {
    const char *setting;
    const char *value, *library;                    // served from the start
    const char *changed_value, *changed_library;    // served while connected
};

const settings_attack settings_attacks[] = {
    {"Gtk/Modules", "\"/tmp/evil/module.so\"", "/tmp/evil/module.so", "\"/tmp/evil/module2.so\"",
     "/tmp/evil/module2.so"},
    {"Net/ThemeName", "\"../../../../tmp/evil/theme\"", "/tmp/evil/engine.so", "\"../../../../tmp/evil/theme2\"",
     "/tmp/evil/engine2.so"},
};

TEST_F(Split, CodeTheCallersXSettingsNameRunsOnlyAsTheCaller)
{
    for (const auto &attack : settings_attacks) {
        SCOPED_TRACE(attack.setting);
        reset();
        plant_evil_files();
        settings_manager manager(attack.setting, attack.value);
        ASSERT_TRUE(manager.serving()) << "xsettingsd did not take the display's settings selection:\n"
                                       << manager.log();

        launched run = launch(caller::dip_member, "on", caller_env());
        ASSERT_TRUE(connected()) << run.output();
        const int windows = windows_pid(), helper = helper_pid();
        ASSERT_GT(helper, 0) << run.output();
        ASSERT_TRUE(awaited([&] { return loaded_from(attack.library); },
                            std::string("GTK to load ") + attack.library + " when the display opened"))
            << run.output();

        // GTK loads again whatever a changed setting names, while the
        // helper serves a connected dialer.
        manager.change(attack.changed_value);
        ASSERT_TRUE(awaited([&] { return loaded_from(attack.changed_library); },
                            std::string("GTK to load ") + attack.changed_library + " once the setting changed"))
            << run.output();

        for (const auto &l : loads()) {
            SCOPED_TRACE(l.file);
            EXPECT_EQ(l.uid, std::to_string(nobody));
            EXPECT_EQ(l.pid, std::to_string(windows));
        }
        EXPECT_FALSE(file_exists(evil_dir + "/root-was-here"));
        EXPECT_FALSE(maps_file(helper, evil_dir));

        kill(windows, SIGKILL);
        ASSERT_TRUE(all_gone());
    }
}

// ---- a root-only Xauthority file ----

const std::string cookie_path = "/tmp/xauthority-of-root";
const std::string cookie(16, '\x5a');
// A display of the attacker's own: the test listens there and records what
// each client sends when it connects.
const int attacker_display = 77;

void put16(std::string &out, size_t n)
{
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
}

// One Xauthority entry for any host's display 77, holding the cookie, in a
// file only root can read.
void write_root_cookie()
{
    std::string entry;
    put16(entry, 65535);   // FamilyWild
    for (const std::string &field :
         {std::string(), std::to_string(attacker_display), std::string("MIT-MAGIC-COOKIE-1"), cookie}) {
        put16(entry, field.size());
        entry += field;
    }
    write_file(cookie_path, entry);
    EXPECT_EQ(chown(cookie_path.c_str(), 0, 0), 0);
    EXPECT_EQ(chmod(cookie_path.c_str(), 0600), 0);
}

struct x_client {
    uid_t uid;
    std::string setup;   // the connection setup as sent, authorization included
};

int listen_as_attacker_display()
{
    fs::create_directories("/tmp/.X11-unix");
    EXPECT_EQ(chmod("/tmp/.X11-unix", 01777), 0);
    std::string path = "/tmp/.X11-unix/X" + std::to_string(attacker_display);
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        ADD_FAILURE() << "cannot listen at " << path;
        return -1;
    }
    EXPECT_EQ(chmod(path.c_str(), 0777), 0);
    return fd;
}

// Reads up to N more bytes, waiting at most 10 s for each piece.
void read_some(int fd, std::string &into, size_t n)
{
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return;
        std::string piece(n, '\0');
        ssize_t got = read(fd, piece.data(), n);
        if (got <= 0)
            return;
        into.append(piece, 0, static_cast<size_t>(got));
        n -= static_cast<size_t>(got);
    }
}

size_t padded(size_t n)
{
    return (n + 3) & ~size_t(3);
}

size_t length16(const std::string &setup, size_t at)
{
    auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(setup[i])); };
    return setup[0] == 'l' ? b(at) | b(at + 1) << 8 : b(at) << 8 | b(at + 1);
}

// Takes the connection setup a client sends (the fixed part, then the
// authorization's name and data) and hangs up: no display opens here.
x_client take_setup(int client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size);
    x_client c{peer.uid, ""};
    read_some(client, c.setup, 12);
    if (c.setup.size() == 12)
        read_some(client, c.setup, padded(length16(c.setup, 6)) + padded(length16(c.setup, 8)));
    close(client);
    return c;
}

// Serves the attacker's display until the dialer it drew has ended; every
// client's setup, in order.
std::vector<x_client> serve_attacker_display(int listener)
{
    std::vector<x_client> clients;
    wait_until([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                clients.push_back(take_setup(client));
        }
        return !clients.empty() && running(windows_exe).empty();
    }, 30000);
    return clients;
}

struct xauthority_case {
    caller who;
    bool cookie_sent;
};

// Started by root itself, the dialer reads the file and hands its cookie on:
// the watch and the recording display see what the attack would get.
const xauthority_case xauthority_cases[] = {
    {caller::root, true},
    {caller::dip_member, false},
};

TEST_F(Split, ARootOnlyXauthorityFileNeverReachesTheCallersDisplay)
{
    for (const auto &c : xauthority_cases) {
        const bool by_root = c.who == caller::root;
        SCOPED_TRACE(by_root ? "started by root" : "started by a member of dip");
        reset();
        write_root_cookie();
        int listener = listen_as_attacker_display();
        ASSERT_GE(listener, 0);
        event_count watch(cookie_path, IN_OPEN);

        launched run = launch(c.who, "", caller_env({"DISPLAY=:" + std::to_string(attacker_display),
                                                     "XAUTHORITY=" + cookie_path}));
        std::vector<x_client> clients = serve_attacker_display(listener);
        close(listener);
        ASSERT_FALSE(clients.empty()) << "no client came to display :" << attacker_display << "\n" << run.output();

        bool sent = false;
        for (const auto &client : clients) {
            EXPECT_EQ(client.uid, by_root ? 0 : nobody);
            sent = sent || client.setup.find(cookie) != std::string::npos;
        }
        EXPECT_EQ(sent, c.cookie_sent);
        EXPECT_EQ(watch.seen() > 0, c.cookie_sent);
        // The display cannot be opened: the dialer ends before it claims
        // anything, and its helper with it.
        ASSERT_TRUE(all_gone()) << run.output();
        EXPECT_NE(run.err().find("cannot open display"), std::string::npos) << run.output();
        EXPECT_FALSE(file_exists(PID_FILE));
    }
}

// ---- the two processes of a connected dialer ----

TEST_F(Split, ConnectedTheWindowsHoldOnlyTheCallersRightsAndTheHelperNoDisplay)
{
    write_root_cookie();
    event_count watch(cookie_path, IN_OPEN);
    launched run = launch(caller::dip_member, "on", caller_env({"XAUTHORITY=" + cookie_path}));
    ASSERT_TRUE(connected()) << run.output();
    const int windows = windows_pid(), helper = helper_pid();
    ASSERT_GT(helper, 0) << run.output();
    EXPECT_EQ(status_words(helper, "PPid"), std::vector<std::string>{std::to_string(windows)});

    EXPECT_EQ(status_words(windows, "Uid"), all_four(nobody));
    EXPECT_EQ(status_words(windows, "Gid"), all_four(nogroup));
    EXPECT_EQ(status_words(windows, "Groups"), std::vector<std::string>{std::to_string(dip_gid())});
    for (const char *set : {"CapEff", "CapPrm", "CapAmb"})
        EXPECT_EQ(status_words(windows, set), std::vector<std::string>{no_capabilities}) << set;

    EXPECT_EQ(status_words(helper, "Uid"), all_four(0));
    EXPECT_EQ(status_words(helper, "Gid"), all_four(0));
    EXPECT_EQ(status_words(helper, "Groups"), std::vector<std::string>{});

    // The windows show what the two probes find where a display is held.
    EXPECT_TRUE(has_x_connection(windows));
    EXPECT_TRUE(maps_file(windows, "libgtk-x11-2.0"));
    EXPECT_FALSE(has_x_connection(helper));
    for (const char *library : {"libgtk", "libgdk", "libX11", "libxcb"})
        EXPECT_FALSE(maps_file(helper, library)) << library;
    for (const auto &entry : environment_of(helper))
        EXPECT_FALSE(entry.starts_with("DISPLAY=") || entry.starts_with("XAUTHORITY=")) << entry;

    // The display has no access control here: the windows opened it without
    // the cookie they could not read, and no one read it for them.
    EXPECT_EQ(watch.seen(), 0);

    kill(windows, SIGKILL);
    ASSERT_TRUE(all_gone());
}

// ---- windows killed at every step of a connect ----

// How the connect is started: the keyword "on", or the form, whose user
// name is changed to bob (the fourth Tab stop of the main window) before
// Enter connects, so the connect begins with a save.
enum class drive { on_keyword, idle_form, form_connect };

struct step_watch {
    int windows = 0;
    event_count &etc_ppp;
};

struct kill_step {
    const char *after;
    drive how;
    bool (*reached)(step_watch &);
};

bool pid_file_claimed(step_watch &w)
{
    return pid_file_text() == std::to_string(w.windows);
}

// sed's copy of a secrets file, or the new file written beside it.
bool secrets_being_rewritten(step_watch &w)
{
    return w.etc_ppp.seen() > 0;
}

bool secrets_rewritten(step_watch &)
{
    return read_file(PAP_SECRETS_FILE) == pap_new && read_file(CHAP_SECRETS_FILE) == chap_new;
}

bool poff_ran(step_watch &)
{
    return !stub_calls("poff").empty();
}

bool pppd_started(step_watch &)
{
    return !stub_calls("pppd").empty();
}

bool tail_started(step_watch &)
{
    return tails() > 0;
}

// Each step is seen through its files (the test wakes at each change) or its
// processes, and the windows are killed at once; they may have gone a
// little further by the time the signal lands. "on" hangs up (poff) before
// it starts pppd, and claims the pid file last; the form claims it first.
const kill_step kill_steps[] = {
    {"the pid file was claimed, the form idle", drive::idle_form, pid_file_claimed},
    {"the secrets files began to be rewritten", drive::form_connect, secrets_being_rewritten},
    {"the secrets files were rewritten", drive::form_connect, secrets_rewritten},
    {"pppd was started from the form", drive::form_connect, pppd_started},
    {"tail was started from the form", drive::form_connect, tail_started},
    {"poff was run for \"on\"", drive::on_keyword, poff_ran},
    {"pppd was started for \"on\"", drive::on_keyword, pppd_started},
    {"tail was started for \"on\"", drive::on_keyword, tail_started},
    {"the pid file was claimed after \"on\"", drive::on_keyword, pid_file_claimed},
};

// Enter on the form, after the user name was changed. The keys are typed
// while the test goes on, so that it sees the connect's steps as they come.
int connect_from_form()
{
    std::string window = visible_window(main_title);
    EXPECT_NE(window, "");
    return start({"/usr/bin/xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "Tab", "Tab",
                  "Tab", "Tab", "b", "o", "b", "Return"});
}

testing::AssertionResult whole_secrets_file(const std::string &path, const std::string &old_text,
                                            const std::string &new_text)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return testing::AssertionFailure() << path << " is no regular file";
    if ((st.st_mode & 07777) != 0600 || st.st_uid != 0)
        return testing::AssertionFailure() << path << " has mode " << std::oct << (st.st_mode & 07777)
                                           << std::dec << ", owner " << st.st_uid;
    std::string text = read_file(path);
    if (text != old_text && text != new_text)
        return testing::AssertionFailure() << path << " is neither the old nor the new text:\n" << text;
    return testing::AssertionSuccess();
}

std::set<std::string> entries_of(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename());
    return names;
}

TEST_F(Split, WindowsKilledAtAnyStepOfAConnectLeaveNoTailNoPidFileAndWholeSecrets)
{
    for (const auto &step : kill_steps) {
        SCOPED_TRACE(std::string("killed once ") + step.after);
        reset();
        event_count etc_ppp("/etc/ppp", IN_CREATE);
        file_events events({"/tmp", "/tmp/stubs", "/etc/ppp"});
        launched run = launch(caller::dip_member, step.how == drive::on_keyword ? "on" : "", caller_env());
        step_watch w{0, etc_ppp};
        int typing = -1;
        ASSERT_TRUE(awaited([&] { return (w.windows = windows_pid()) > 0; }, "the windows to start"))
            << run.output();
        if (step.how != drive::on_keyword) {
            ASSERT_TRUE(awaited([&] { return pid_file_claimed(w) && visible_window(main_title) != ""; },
                                "the form shown, its pid file claimed"))
                << "pid file \"" << pid_file_text() << "\", windows " << w.windows << " (now "
                << windows_pid() << "), form window \"" << visible_window(main_title) << "\"\n"
                << windows_report(w.windows) << run.output();
            if (step.how == drive::form_connect)
                typing = connect_from_form();
        }
        ASSERT_TRUE(events.await([&] { return step.reached(w); }, step.after)) << run.output();
        ASSERT_EQ(kill(w.windows, SIGKILL), 0);
        if (typing > 0)
            finish(typing, "xdotool");

        ASSERT_TRUE(all_gone()) << run.output();
        EXPECT_FALSE(file_exists(PID_FILE));
        EXPECT_TRUE(whole_secrets_file(PAP_SECRETS_FILE, pap_old, pap_new));
        EXPECT_TRUE(whole_secrets_file(CHAP_SECRETS_FILE, chap_old, chap_new));
        std::string peer = read_file("/etc/ppp/peers/myisp");
        EXPECT_TRUE(peer == peer_old || peer == peer_new) << peer;
        // No copy that sed or the rewrite left half-way (the saves' lock file
        // stays once a save has begun).
        std::set<std::string> left = entries_of("/etc/ppp");
        left.erase(".corvane-secrets.lock");
        EXPECT_EQ(left, (std::set<std::string>{"chap-secrets", "pap-secrets", "peers"}));
        EXPECT_EQ(entries_of("/etc/ppp/peers"), std::set<std::string>{"myisp"});
    }
}

} // namespace

// This program opens no display of its own, unlike the other test programs:
// GTK in a root process on the attacker's display would load the
// attacker's code itself.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!in_sandbox()) {
        fprintf(stderr, "%s: refusing to run outside tests/support/sandbox (ctest runs it there)\n", argv[0]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
