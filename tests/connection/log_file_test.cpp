// SPDX-License-Identifier: GPL-2.0-or-later
// pppd's log file in /tmp, as older peer files of the dialer name it, where
// anyone may plant something before the dialer connects: whatever stands
// there is moved aside and the connect goes on, pppd appends to and tail
// follows a file that root alone writes and no one else can replace; root's
// lines never reach a planted file, and neither planted lines nor another
// file's text reach the status or standard output.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "connection/connection.h"
#include "connection/state.h"
#include "support/conn_helpers.h"
#include "support/profiles_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

using namespace conn_test;

namespace {

const uid_t ATTACKER = 65534;
const std::string LOG = LEGACY_PPPD_LOG_FILE;
const std::string SECRET = "/tmp/root-only";
const std::string SECRET_TEXT = "root:$6$SECRET-HASH:19000:0:99999:7:::\n";
const std::string OTHER = "/tmp/root-other";
const std::string FAKE = "Dec 17 10:00:00 host pppd[66]: remote IP address 6.6.6.6\n";
// Appended by root, as pppd does: the first until tail follows the log, the
// other once the attacker has had its go, so that whatever the attacker
// managed reaches tail before it.
const std::string FIRST_LINE = "Using interface ppp0\n";
const std::string ROOT_LINE = "replacing old default route to eth0 [192.168.77.1]\n";

class log_env : public testing::Environment {
    void SetUp() override
    {
        signal(SIGCHLD, SIG_IGN);
        make_widgets();
        ppp_conf.pppoe_file = "/tmp/pppoe";
        write_file(ppp_conf.pppoe_file, "Id       Address              Device\n");
    }
    void TearDown() override { stop_log_watcher(); }
};
const auto *env = testing::AddGlobalTestEnvironment(new log_env);

// Runs body as the unprivileged attacker in a child; its answer comes back
// through a pipe, since children are reaped by the kernel here.
int as_attacker(const std::function<int()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int answer = setgroups(0, nullptr) == 0 && setresgid(ATTACKER, ATTACKER, ATTACKER) == 0 &&
                             setresuid(ATTACKER, ATTACKER, ATTACKER) == 0
                         ? body()
                         : -1;
        (void)!write(fds[1], &answer, sizeof answer);
        _exit(0);
    }
    close(fds[1]);
    int answer = -1;
    if (read(fds[0], &answer, sizeof answer) != sizeof answer)
        answer = -1;
    close(fds[0]);
    return answer;
}

// What the attacker tries once tail follows the log: write into it, put a
// link to a root-only file in its place (tail would then show that file from
// its start), remove it. Answers what succeeded.
int attacker_takes_over_log()
{
    int done = 0;
    int fd = open(LOG.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        done |= 1;
        (void)!write(fd, FAKE.data(), FAKE.size());
        close(fd);
    }
    unlink("/tmp/attacker-link");
    if (symlink(SECRET.c_str(), "/tmp/attacker-link") == 0 &&
        rename("/tmp/attacker-link", LOG.c_str()) == 0)
        return done | 2;
    if (unlink(LOG.c_str()) == 0)
        done |= 4;
    return done;
}

bool status_is(const char *text)
{
    return gtk_label_get_text(GTK_LABEL(status_label)) == std::string(text);
}

// Appends pppd's line as root until the dialer shows its status: tail skips
// what the log holds when it starts, so a first line may come too early.
// Once it is seen, tail reads whatever is appended next.
bool until_followed()
{
    for (int tries = 0; tries < 40; ++tries) {
        append_file(LOG, FIRST_LINE);
        if (wait_until([] { return status_is("Connecting..."); }, 500))
            return true;
    }
    return false;
}

// The root-only file is written anew and takes its old name, as passwd does
// with /etc/shadow at any user's request: a tail that follows it by name
// would show the new file from its start.
void rewrite_secret()
{
    const std::string fresh = SECRET + ".new";
    write_file(fresh, SECRET_TEXT);
    chmod(fresh.c_str(), 0600);
    rename(fresh.c_str(), SECRET.c_str());
}

struct lstat_result {
    bool found;
    struct stat st;
};

lstat_result entry(const std::string &path)
{
    lstat_result r{};
    r.found = lstat(path.c_str(), &r.st) == 0;
    return r;
}

void remove_entry(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        for (const auto &name : dir_entries(path))
            unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// What the helper moved aside from the log's path in cases before.
void remove_moved_aside()
{
    for (const auto &entry : std::filesystem::directory_iterator("/tmp"))
        if (entry.path().filename().string().starts_with(".pppd.log.file."))
            std::filesystem::remove_all(entry.path());
}

// A file written by root, with the permission bits given (the umask aside).
void root_file(const std::string &path, const std::string &text, mode_t mode)
{
    write_file(path, text);
    chmod(path.c_str(), mode);
}

void attackers(const std::string &path)
{
    ASSERT_EQ(lchown(path.c_str(), ATTACKER, ATTACKER), 0) << path;
}

class PlantedLog : public testing::Test {
protected:
    void SetUp() override
    {
        stop_log_watcher();
        reset_etc_ppp();
        // As the dialer wrote its peers before: pppd copies its messages to
        // its log file, which is where it is heard without a system log file.
        write_file("/etc/ppp/peers/myisp", "user \"alice\"\nlogfile " + LOG + "\n");
        unlink(SYSTEM_LOG);
        for (const auto &path : {LOG, SECRET, OTHER, std::string("/tmp/nowhere"),
                                 std::string("/tmp/attacker-link")})
            remove_entry(path);
        remove_moved_aside();
        root_file(SECRET, SECRET_TEXT, 0600);
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(profile_combo))), "myisp");
        gtk_entry_set_text(GTK_ENTRY(user_entry), "alice");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "secret");
        // The form as loaded: nothing is saved, so the peer still names the
        // old log when pppd starts (a save would name the new one).
        last_stored_to_set().adslname = "myisp";
        last_stored_to_set().username = "alice";
        last_stored_to_set().passwd = "secret";
        gtk_widget_show(main_window);
        gtk_widget_hide(status_window);
        gtk_label_set_text(GTK_LABEL(status_label), "-");
        gtk_status_icon_set_from_stock(status_icon, "gtk-refresh");
        // A stand-in pppd of the case before runs on, detached, as pppd does;
        // its attempt is over, so its end is nothing to tell.
        forget_attempt();
        end_stub_pppds();
        clear_stub_calls();
    }
    void TearDown() override { stop_log_watcher(); }
};

// Root's own file must be left as it is; anything else is moved aside.
struct plant_case {
    const char *what;
    std::function<void()> plant;
    bool kept;
};

TEST_F(PlantedLog, PppdAndTailGetAFileOnlyRootWrites)
{
    const plant_case cases[] = {
        {"the attacker's file with a fake session",
         [] {
             write_file(LOG, FAKE);
             chmod(LOG.c_str(), 0644);
             attackers(LOG);
         },
         false},
        {"the attacker's file anyone may write", [] { root_file(LOG, FAKE, 0666); attackers(LOG); },
         false},
        {"a link to a root-only file",
         [] {
             ASSERT_EQ(symlink(SECRET.c_str(), LOG.c_str()), 0);
             attackers(LOG);
         },
         false},
        {"a dangling link",
         [] {
             ASSERT_EQ(symlink("/tmp/nowhere", LOG.c_str()), 0);
             attackers(LOG);
         },
         false},
        {"a fifo",
         [] {
             ASSERT_EQ(mkfifo(LOG.c_str(), 0666), 0);
             attackers(LOG);
         },
         false},
        {"root's file anyone may write", [] { root_file(LOG, FAKE, 0666); }, false},
        {"root's file its group may write", [] { root_file(LOG, FAKE, 0620); }, false},
        {"a second name of another root file",
         [] {
             root_file(OTHER, SECRET_TEXT, 0600);
             ASSERT_EQ(link(OTHER.c_str(), LOG.c_str()), 0);
         },
         false},
        {"a directory with an entry",
         [] {
             ASSERT_EQ(mkdir(LOG.c_str(), 0777), 0);
             write_file(LOG + "/inside", "x");
             attackers(LOG);
         },
         false},
        {"root's own log", [] { root_file(LOG, "an old session\n", 0600); }, true},
        {"nothing", [] {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.plant();
        const lstat_result planted = entry(LOG);
        // A file the attacker may write is kept open, to write fake lines
        // into later.
        bool writable = planted.found && S_ISREG(planted.st.st_mode) &&
                        (planted.st.st_uid == ATTACKER || (planted.st.st_mode & 022) != 0);
        int held = writable ? open(LOG.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW) : -1;

        // Captured only while the dialer runs, so that failures still show.
        std::string printed, diagnosed;
        bool dialled = false, following = false, after = false;
        int attacker_did = -1;
        {
            output_capture out(1), err(2);
            connect_ppp(nullptr, nullptr);
            dialled = stub_calls_after("pppd", 1) == std::vector<std::string>{"[call][myisp]"};
            // The stub's line arrives once tail follows the log at its end.
            following = until_followed();
            if (held >= 0)
                (void)!write(held, FAKE.data(), FAKE.size());
            attacker_did = as_attacker(attacker_takes_over_log);
            rewrite_secret();
            append_file(LOG, ROOT_LINE);
            after = wait_until([] { return status_is("Setting local route"); }, 20000);
            printed = out.text();
            diagnosed = err.text();
        }
        ASSERT_TRUE(dialled);
        EXPECT_TRUE(following) << "awaited the status of " << FIRST_LINE;
        EXPECT_EQ(attacker_did, 0) << "1: wrote into it, 2: replaced it, 4: removed it";
        EXPECT_TRUE(after) << "awaited the status of root's line: " << ROOT_LINE << "printed:\n"
                           << printed << "diagnosed:\n" << diagnosed;
        EXPECT_EQ(tray_stock(), "gtk-refresh") << "a planted line was taken for the session";
        EXPECT_EQ(printed.find("6.6.6.6"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("SECRET"), std::string::npos) << printed;

        const lstat_result now = entry(LOG);
        ASSERT_TRUE(now.found);
        EXPECT_TRUE(S_ISREG(now.st.st_mode));
        EXPECT_EQ(now.st.st_uid, 0u);
        EXPECT_EQ(now.st.st_mode & (S_IWGRP | S_IWOTH), 0u);
        EXPECT_EQ(now.st.st_nlink, 1u);
        EXPECT_TRUE(read_file(LOG).ends_with(ROOT_LINE));
        if (planted.found) {
            EXPECT_EQ(now.st.st_ino == planted.st.st_ino, c.kept);
        }
        EXPECT_EQ(diagnosed.find("is not our own log file") != std::string::npos,
                  planted.found && !c.kept)
            << diagnosed;

        if (held >= 0) {
            std::string planted_text(4096, '\0');
            ssize_t n = pread(held, planted_text.data(), planted_text.size(), 0);
            planted_text.resize(n > 0 ? size_t(n) : 0);
            if (!c.kept) {
                EXPECT_EQ(planted_text.find(ROOT_LINE), std::string::npos) << "root wrote into it";
            }
            close(held);
        }
        EXPECT_EQ(read_file(SECRET), SECRET_TEXT);
        EXPECT_FALSE(file_exists("/tmp/nowhere"));
        if (file_exists(OTHER)) {
            EXPECT_EQ(read_file(OTHER), SECRET_TEXT);
        }
    }
}

// Answers the failure dialog of a refused connect with OK once it is up,
// keeping what it said.
gboolean answer_failure(gpointer said)
{
    GtkWidget *dialog = ui_find_dialog();
    if (dialog == nullptr)
        return G_SOURCE_CONTINUE;
    *static_cast<std::string *>(said) = ui_dialog_text(dialog);
    EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
    return G_SOURCE_REMOVE;
}

// Where /tmp itself lets others replace the old log, pppd is not started:
// the connect is refused as any other, with the helper's reason.
TEST_F(PlantedLog, NoPppdWhereTheLogCannotBeMadeOurs)
{
    struct refusal_case {
        const char *what;
        std::function<void()> plant;
    };
    const refusal_case cases[] = {
        {"a /tmp others may write in that is not sticky", [] { ASSERT_EQ(chmod("/tmp", 0777), 0); }},
        {"a /tmp of the attacker's", [] { attackers("/tmp"); }},
    };
    const std::string diagnostic =
        "prepare_log_file(): others may replace " + LOG + " in its directory, pppd is not started .\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.plant();
        std::string diagnosed;
        std::string said;
        guint answerer = g_timeout_add(50, answer_failure, &said);
        {
            output_capture out(1), err(2);
            connect_ppp(nullptr, nullptr);
            diagnosed = err.text();
        }
        if (said.empty())
            g_source_remove(answerer);
        chmod("/tmp", 01777);
        ASSERT_EQ(chown("/tmp", 0, 0), 0);
        EXPECT_NE(diagnosed.find(diagnostic), std::string::npos) << diagnosed;
        EXPECT_NE(said.find("the log file cannot be made safe"), std::string::npos) << said;
        EXPECT_TRUE(stub_calls("pppd").empty());
        EXPECT_FALSE(entry(LOG).found) << "nothing is made where others may replace it";
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
        EXPECT_FALSE(gtk_widget_get_visible(status_window));
        EXPECT_EQ(log_channel, nullptr);
    }
    remove_entry(LOG);
}

} // namespace
