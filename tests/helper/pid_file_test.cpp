// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance claim as a local user outside dip and a client that
// forks meet it, through the helper's socket: nothing another user plants
// at the pid file's path stops a start, and the claim is the claiming
// windows process's own, released when that process ends, never by a
// session whose claim is gone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/setuid.h"
#include "support/support.h"
#include "wire/messages.h"
#include "wire/wire.h"

namespace {

class PidFileClaim : public testing::Test {
protected:
    void SetUp() override
    {
        clear_stub_calls();
        write_file("/etc/ppp/peers/isp", "user \"alice\"\n");
        write_file(PAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        write_file(CHAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        unlink(PID_FILE);
    }
    void TearDown() override
    {
        for (int pid : sandbox_processes(PPPD_PROGRAM))
            kill(pid, SIGTERM);
        unlink(PID_FILE);
    }
};

// Waits for the end of a process that need not be our child (a helper whose
// parent has ended): its pidfd becomes readable then.
bool ends_within(pid_t pid, int timeout_ms)
{
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH;
    pollfd ended{fd, POLLIN, 0};
    bool done = poll(&ended, 1, timeout_ms) == 1;
    close(fd);
    return done;
}

// ---- another user's planters ----

// What a planter of uid nobody keeps putting at the pid file's path.
enum class plant { link_to_root_file, link_to_new_file, directory, own_file };

const std::string ROOT_FILE = "/etc/ppp/planted-target";
const std::string ROOT_TEXT = "root's own text\n";
const std::string NEW_FILE = "/etc/ppp/planted-new";

// One entry of the kind at the path, made anew as soon as it is gone. A
// link stays until someone else removes it; the planters of a directory or
// a file take their entry away again every other round (another planter's
// too: they are the same user), so the path keeps changing between the
// helper's look and its step. Root's entry stays: /tmp is sticky.
[[noreturn]] void plant_forever(plant kind)
{
    for (unsigned round = 0;; ++round) {
        switch (kind) {
        case plant::link_to_root_file:
            (void)!symlink(ROOT_FILE.c_str(), PID_FILE);
            break;
        case plant::link_to_new_file:
            (void)!symlink(NEW_FILE.c_str(), PID_FILE);
            break;
        case plant::directory:
            // With an entry inside, it cannot simply be removed.
            if (mkdir(PID_FILE, 0777) == 0)
                close(open((std::string(PID_FILE) + "/inside").c_str(), O_WRONLY | O_CREAT, 0666));
            break;
        case plant::own_file:
            close(open(PID_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
            break;
        }
        bool link = kind == plant::link_to_root_file || kind == plant::link_to_new_file;
        if (!link && round % 2 == 1) {
            unlink((std::string(PID_FILE) + "/inside").c_str());
            if (unlink(PID_FILE) != 0)
                rmdir(PID_FILE);
        }
    }
}

// Planters running as nobody until the handle goes.
class planters {
public:
    explicit planters(const std::vector<plant> &kinds)
    {
        for (plant kind : kinds) {
            pid_t pid = fork();
            if (pid == 0) {
                if (setgroups(0, nullptr) != 0 || setresgid(nogroup, nogroup, nogroup) != 0 ||
                    setresuid(nobody, nobody, nobody) != 0)
                    _exit(1);
                plant_forever(kind);
            }
            pids_.push_back(pid);
        }
    }
    ~planters()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    planters(const planters &) = delete;
    planters &operator=(const planters &) = delete;

private:
    std::vector<pid_t> pids_;
};

bool planted_by_nobody()
{
    struct stat st;
    return lstat(PID_FILE, &st) == 0 && st.st_uid == nobody;
}

// A claim through the helper's socket that succeeded: the pid file is
// root's own, names this process and is left to the next session by the
// shut-down.
bool claimed_and_ended()
{
    helper_process h;
    auto claimed = h.ask(claim_pid_file_request{});
    if (!claimed.done() || claimed.reply->running)
        return false;
    struct stat st;
    bool own = lstat(PID_FILE, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
               st.st_nlink == 1 && (st.st_mode & 07777) == 0644 &&
               read_file(PID_FILE) == std::to_string(getpid());
    return h.ask(shut_down_request{std::nullopt}).done() && own;
}

// Another user keeps re-creating links, a directory and a file of his own
// at the pid file's path: every start claims it all the same, and no link
// is followed.
TEST_F(PidFileClaim, NothingPlantedAtThePathStopsAClaim)
{
    if (!machine_root())
        GTEST_SKIP() << "files cannot be given to another user here";
    write_file(ROOT_FILE, ROOT_TEXT);
    unlink(NEW_FILE.c_str());
    const int claims = 20;
    int succeeded = 0;
    {
        planters running({plant::link_to_root_file, plant::link_to_new_file, plant::directory,
                          plant::own_file});
        ASSERT_TRUE(wait_until(planted_by_nobody)) << "the planters never got going";
        for (int i = 0; i < claims; ++i)
            succeeded += claimed_and_ended() ? 1 : 0;
    }
    EXPECT_EQ(succeeded, claims);
    EXPECT_EQ(read_file(ROOT_FILE), ROOT_TEXT) << "a planted link was followed";
    EXPECT_FALSE(file_exists(NEW_FILE)) << "a planted link was followed";
}

// ---- a session whose windows forked ----

// The requests a client sends on a socket it kept after the windows that
// claimed ended: each changes something.
struct order_case {
    char order;
    const char *what;
};
const order_case changing_orders[] = {
    {'s', "save"},
    {'c', "connect"},
    {'h', "hang up"},
    {'r', "script"},
    {'d', "delete"},
};

// The answer to one request: the refusal code, 0 when it was done, 255
// when no answer came.
template <class Request>
unsigned char answer_code(helper_process &h, const Request &request)
{
    auto answer = h.ask(request);
    if (answer.done())
        return 0;
    return answer.refused ? static_cast<unsigned char>(answer.refused->why) : 255;
}

unsigned char carry_out(helper_process &h, char order)
{
    switch (order) {
    case 's':
        return answer_code(h, save_form_request{"isp", "mallory", "pw", "", false});
    case 'c':
        return answer_code(h, connect_request{"isp"});
    case 'h':
        return answer_code(h, hang_up_request{"isp"});
    case 'r':
        return answer_code(h, script_request{share_run{true}, true});
    case 'd':
        return answer_code(h, delete_profile_request{"isp"});
    case 'e':
        return answer_code(h, shut_down_request{"isp"});
    }
    return 255;
}

// A windows process (a child of the test) that claims through a helper of
// its own and forks: the windows end at once, their child keeps the socket
// and sends what it is told, one order byte per request, answering each
// with its code byte. The helper's parent is the windows process, so the
// test reaches it only through the child.
class forked_session {
public:
    forked_session()
    {
        int info[2], orders[2], answers[2];
        EXPECT_EQ(pipe2(info, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(orders, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(answers, O_CLOEXEC), 0);
        windows_ = fork();
        if (windows_ == 0) {
            // The test's ends stay the test's: the child sees the orders end.
            close(info[0]);
            close(orders[1]);
            close(answers[0]);
            helper_process h;
            auto claimed = h.ask(claim_pid_file_request{});
            said_ = {claimed.done() && !claimed.reply->running &&
                         read_file(PID_FILE) == std::to_string(getpid()),
                     h.pid(), fork()};
            if (said_.child == 0) {
                close(info[1]);
                obey(h, orders[0], answers[1]);
            }
            (void)!write(info[1], &said_, sizeof said_);
            _exit(0);
        }
        close(info[1]);
        close(orders[0]);
        close(answers[1]);
        if (read(info[0], &said_, sizeof said_) != sizeof said_)
            said_ = {};
        close(info[0]);
        orders_ = orders[1];
        answers_ = answers[0];
        // The windows process has ended: it is our child.
        waitpid(windows_, nullptr, 0);
    }
    ~forked_session()
    {
        close(orders_);
        close(answers_);
        if (said_.helper > 0) {
            EXPECT_TRUE(ends_within(said_.helper, 30000)) << "the helper outlived its socket";
        }
    }
    forked_session(const forked_session &) = delete;
    forked_session &operator=(const forked_session &) = delete;

    bool claimed() const { return said_.claimed; }
    pid_t windows() const { return windows_; }
    // The child's request of the order's kind: its answer's code.
    unsigned char ask(char order)
    {
        unsigned char code = 255;
        if (write(orders_, &order, 1) != 1 || read(answers_, &code, 1) != 1)
            return 255;
        return code;
    }

private:
    // The windows' child: it has the socket alone.
    [[noreturn]] static void obey(helper_process &h, int orders, int answers)
    {
        char order;
        while (read(orders, &order, 1) == 1) {
            unsigned char code = carry_out(h, order);
            if (write(answers, &code, 1) != 1)
                break;
        }
        _exit(0);
    }

    struct report {
        bool claimed = false;
        pid_t helper = 0;
        pid_t child = 0;
    };
    report said_;
    pid_t windows_ = -1;
    int orders_ = -1;
    int answers_ = -1;
};

const unsigned char ENDED = static_cast<unsigned char>(refusal::session_ended);

// The client's changes, refused, left everything as it was.
void expect_nothing_changed()
{
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
    EXPECT_TRUE(file_exists("/etc/ppp/peers/isp"));
    EXPECT_TRUE(stub_calls("pppd").empty());
    EXPECT_TRUE(stub_calls("poff").empty());
    EXPECT_TRUE(stub_calls("share").empty());
}

// The windows that claimed end while a child of theirs keeps the socket:
// the helper removes the pid file by itself, with no request coming, and
// the child changes nothing.
TEST_F(PidFileClaim, TheClaimEndsWithTheClaimingWindows)
{
    forked_session first;
    ASSERT_TRUE(first.claimed());
    EXPECT_TRUE(wait_until([] { return !file_exists(PID_FILE); }, 10000))
        << "the pid file of ended windows stayed: " << read_file(PID_FILE);
    for (const auto &c : changing_orders) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first.ask(c.order), ENDED);
    }
    expect_nothing_changed();
}

// Another session claims after the windows that claimed first ended: the
// first session's client neither changes anything nor takes the other's pid
// file away with its shut-down, and no third dialer gets in beside the
// second.
TEST_F(PidFileClaim, AnEndedClaimLeavesTheNextDialersPidFile)
{
    forked_session first;
    ASSERT_TRUE(first.claimed());
    helper_process second;
    auto claimed = second.ask(claim_pid_file_request{});
    ASSERT_TRUE(claimed.done());
    ASSERT_FALSE(claimed.reply->running);
    const std::string ours = std::to_string(getpid());
    ASSERT_EQ(read_file(PID_FILE), ours);
    for (const auto &c : changing_orders) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first.ask(c.order), ENDED);
    }
    first.ask('e');
    EXPECT_EQ(read_file(PID_FILE), ours) << "the first session's shut-down took the pid file";
    expect_nothing_changed();

    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t third = fork();
    if (third == 0) {
        helper_process h;
        auto answer = h.ask(claim_pid_file_request{});
        char running = answer.done() && answer.reply->running ? 'y' : 'n';
        (void)!write(report[1], &running, 1);
        _exit(0);
    }
    close(report[1]);
    char running = 'x';
    EXPECT_EQ(read(report[0], &running, 1), 1);
    close(report[0]);
    waitpid(third, nullptr, 0);
    EXPECT_EQ(running, 'y') << "a third dialer claimed beside the second";
    EXPECT_EQ(read_file(PID_FILE), ours);
    EXPECT_TRUE(second.ask(shut_down_request{std::nullopt}).done());
}

} // namespace
