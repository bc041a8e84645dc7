// The helper as an attacker meets it: the installed corvane-helper on the
// other end of a socket pair, sent malformed, oversized, unknown and hostile
// requests. Each gets a refusal and changes nothing; good requests still
// work afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/support.h"
#include "wire/wire.h"

namespace {

std::uint8_t k(request_kind kind)
{
    return static_cast<std::uint8_t>(kind);
}

const std::uint8_t refused = static_cast<std::uint8_t>(reply_status::refused);
const std::uint8_t done = static_cast<std::uint8_t>(reply_status::done);

// What a refused request must have left alone.
struct world {
    std::string peers, pap, chap, pid_file;
    size_t pppd_calls, poff_calls, script_calls;

    static world now()
    {
        world w;
        for (const char *name : {"isp", "../shadow"})
            w.peers += read_file(std::string("/etc/ppp/peers/") + name) + "|";
        w.pap = read_file(PAP_SECRETS_FILE);
        w.chap = read_file(CHAP_SECRETS_FILE);
        w.pid_file = read_file(PID_FILE);
        w.pppd_calls = stub_calls("pppd").size();
        w.poff_calls = stub_calls("poff").size();
        w.script_calls = stub_calls("share").size() + stub_calls("defroute").size() +
                         stub_calls("pppoecount.sh").size();
        return w;
    }
    bool operator==(const world &) const = default;
};

class HelperRequests : public testing::Test {
protected:
    void SetUp() override
    {
        clear_stub_calls();
        write_file("/etc/ppp/peers/isp", "user \"alice\"\n");
        write_file(PAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        write_file(CHAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        write_file("/etc/ppp/shadow", "root-only\n");
        unlink(PID_FILE);
    }
};

std::string header(std::uint8_t version, std::uint8_t kind, std::uint8_t count)
{
    return std::string{char(version), char(kind), char(count)};
}

std::string field(const std::string &text, std::uint32_t length)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((length >> (8 * i)) & 0xff));
    return out + text;
}

TEST_F(HelperRequests, MalformedMessagesAreRefusedAndChangeNothing)
{
    helper_process h;
    world before = world::now();
    const std::uint8_t load = k(request_kind::load_profile);
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"too short for a header", std::string(2, '\1')},
        {"another version", header(2, load, 1) + field("isp", 3)},
        {"more fields than allowed", header(1, load, WIRE_MAX_FIELDS + 1)},
        {"a length beyond the message", header(1, load, 1) + field("isp", 300)},
        {"a length of 4 GiB", header(1, load, 1) + field("isp", 0xffffffffu)},
        {"bytes after the last field", header(1, load, 1) + field("isp", 3) + "x"},
        {"fewer fields than counted", header(1, load, 2) + field("isp", 3)},
        {"larger than the limit", header(1, load, 1) + field(std::string(WIRE_MAX, 'a'), WIRE_MAX)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = h.ask_raw(c.bytes);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        EXPECT_EQ(world::now(), before);
    }
    // Still serving, and still exact.
    auto good = h.ask(load, {"isp"});
    ASSERT_TRUE(good);
    EXPECT_EQ(good->kind, done);
    EXPECT_EQ(good->fields, (std::vector<std::string>{"1", "1", "alice", "1"}));
}

TEST_F(HelperRequests, ARequestBringsTheStandardDescriptorsAndNothingElse)
{
    helper_process h;
    std::string bytes = encode_message({k(request_kind::list_profiles), {}});
    int extra = open("/etc/ppp/shadow", O_RDONLY | O_CLOEXEC);
    for (const auto &fds : {std::vector<int>{}, std::vector<int>{1}, std::vector<int>{1, 2, extra}}) {
        SCOPED_TRACE(fds.size());
        auto answer = h.ask_raw(bytes, fds);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
    }
    close(extra);
}

// Whoever starts the helper may leave descriptors open across the exec, at
// any number its limit allows; the helper keeps none of them.
TEST_F(HelperRequests, TheHelperKeepsNoDescriptorItInherited)
{
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // As high as this machine lets root go: above 65 535 where it may raise
    // the hard limit, else up to the hard limit.
    rlimit raised{70000, std::max<rlim_t>(limit.rlim_max, 70000)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised = {limit.rlim_max, limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0) << strerror(errno);
    }
    int planted = open("/etc/ppp/shadow", O_RDONLY);
    ASSERT_GE(planted, 0);
    const int numbers[] = {5, 1000, int(raised.rlim_cur) - 1};
    for (int n : numbers)
        ASSERT_EQ(dup2(planted, n), n) << strerror(errno);
    struct stat file;
    ASSERT_EQ(fstat(planted, &file), 0);
    {
        helper_process h;
        // Once it answers, its start-up is over.
        auto answer = h.ask(k(request_kind::list_profiles), {});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, done);
        for (const auto &entry : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(h.pid()) + "/fd")) {
            struct stat st;
            if (stat(entry.path().c_str(), &st) != 0)
                continue;
            EXPECT_FALSE(st.st_dev == file.st_dev && st.st_ino == file.st_ino)
                << "the helper holds the inherited file as descriptor " << entry.path().filename();
        }
    }
    for (int n : numbers)
        close(n);
    close(planted);
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST_F(HelperRequests, HostileFieldsAreRefusedAndChangeNothing)
{
    helper_process h;
    world before = world::now();
    using fields = std::vector<std::string>;
    const struct {
        const char *what;
        request_kind kind;
        fields f;
    } cases[] = {
        {"load outside the peers directory", request_kind::load_profile, {"../shadow"}},
        {"load with no name", request_kind::load_profile, {}},
        {"load with two names", request_kind::load_profile, {"isp", "isp"}},
        {"list with a field", request_kind::list_profiles, {"/etc"}},
        {"save under a poff pattern", request_kind::save_form, {"a|", "bob", "pw", "", ""}},
        {"save a quoted user", request_kind::save_form, {"isp", "bob\" * \"x", "pw", "", ""}},
        {"save a password with a line end", request_kind::save_form, {"isp", "bob", "p\nw", "", ""}},
        {"save naming no interface the rule finds", request_kind::save_form, {"isp", "bob", "pw", "lo", ""}},
        {"save with a field missing", request_kind::save_form, {"isp", "bob", "pw", ""}},
        // pppd's secrets files read "*" as any client and "@FILE" as the
        // secret read from FILE, as root.
        {"save the user any client", request_kind::save_form, {"isp", "*", "pw", "", ""}},
        {"save a password read from a file", request_kind::save_form, {"isp", "bob", "@/etc/shadow", "", ""}},
        {"save a user over 255 bytes", request_kind::save_form, {"isp", std::string(256, 'u'), "pw", "", ""}},
        {"save a password over 255 bytes", request_kind::save_form, {"isp", "bob", std::string(256, 'p'), "", ""}},
        {"save keeping and replacing at once", request_kind::save_form, {"isp", "bob", "pw", "", "keep"}},
        {"save with another keep word", request_kind::save_form, {"isp", "bob", "", "", "yes"}},
        {"delete a parent", request_kind::delete_profile, {".."}},
        {"hang up with a poff option", request_kind::hang_up, {"-a"}},
        {"hang up the poff attack", request_kind::hang_up, {"a\\/a/ || system(\"sh p\") #"}},
        {"connect a shell word", request_kind::connect, {"$(id)"}},
        {"connect naming a log to follow", request_kind::connect, {"isp", "/etc/ppp/shadow"}},
        {"a program of the caller's", request_kind::run_script, {"../../../tmp/x", "nowait"}},
        {"share with a third word", request_kind::run_script, {"share", "on", "x", "nowait"}},
        {"share with another word", request_kind::run_script, {"share", "maybe", "nowait"}},
        {"defroute taking an option", request_kind::run_script, {"defroute", "gw", "-4", "wait"}},
        {"defroute with a line end", request_kind::run_script, {"defroute", "gw", "a\nb", "wait"}},
        {"count with letters for seconds", request_kind::run_script, {"pppoecount.sh", "alice", "12a", "nowait"}},
        {"count waited for", request_kind::run_script, {"pppoecount.sh", "alice", "12", "wait"}},
        {"count a name over 32 bytes", request_kind::run_script,
         {"pppoecount.sh", std::string(33, 'n'), "12", "nowait"}},
        {"a script with no mode", request_kind::run_script, {"share", "on"}},
        {"the pid file with a field", request_kind::claim_pid_file, {"1"}},
        {"an end naming a path", request_kind::shut_down, {"../x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = h.ask(k(c.kind), c.f);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        EXPECT_EQ(world::now(), before);
    }
    // 7 and 11 were following a log by path and listing interfaces: gone.
    for (std::uint8_t unknown : {0, 7, 11, 200, 255}) {
        auto answer = h.ask(unknown, {});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        EXPECT_EQ(answer->fields, std::vector<std::string>{"unknown request"});
    }
}

// What a follower shows up to the first line holding text, or all it showed
// when none came within the limit.
std::string read_until(int fd, const std::string &text)
{
    std::string got;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    wait_until([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = read(fd, chunk, sizeof chunk)) > 0)
            got.append(chunk, size_t(n));
        return got.find(text) != std::string::npos;
    }, 20000);
    return got;
}

// A peer's own logfile is followed as root from the mark taken before pppd
// starts: whatever another user planted at that path is replaced by a file
// of root's alone (no other file's text is shown through it), and a path
// others may replace in its directory starts nothing.
TEST_F(HelperRequests, APeersOwnLogfileIsMadeRootsBeforeItIsFollowed)
{
    const uid_t attacker = 65534;
    const std::string secret = "/etc/ppp/shadow";
    struct logfile_case {
        const char *what;
        std::string log;
        std::function<void()> plant;
        bool connects;
    };
    const logfile_case cases[] = {
        {"a link to a root-only file", "/tmp/isp.log",
         [&] {
             ASSERT_EQ(symlink(secret.c_str(), "/tmp/isp.log"), 0);
             ASSERT_EQ(lchown("/tmp/isp.log", attacker, attacker), 0);
         },
         true},
        {"the attacker's file", "/tmp/isp.log",
         [&] {
             write_file("/tmp/isp.log", "remote IP address 6.6.6.6\n");
             ASSERT_EQ(chown("/tmp/isp.log", attacker, attacker), 0);
         },
         true},
        {"a directory others may write in", "/tmp/open/isp.log",
         [] {
             ASSERT_EQ(mkdir("/tmp/open", 0777), 0);
             ASSERT_EQ(chmod("/tmp/open", 0777), 0);
         },
         false},
    };
    unlink(SYSTEM_LOG);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink("/tmp/isp.log");
        unlink("/tmp/open/isp.log");
        rmdir("/tmp/open");
        clear_stub_calls();
        write_file("/etc/ppp/peers/isp", "user \"alice\"\nlogfile " + c.log + "\n");
        c.plant();
        helper_process h;
        ASSERT_TRUE(send_message(h.fd(), {k(request_kind::connect), {"isp"}}, {1, 2}));
        std::vector<int> fds;
        auto answer = h.reply(fds);
        ASSERT_TRUE(answer);
        if (!c.connects) {
            EXPECT_EQ(answer->kind, refused);
            EXPECT_TRUE(fds.empty());
            EXPECT_TRUE(stub_calls("pppd").empty());
            EXPECT_FALSE(file_exists(c.log));
            continue;
        }
        ASSERT_EQ(answer->kind, done);
        ASSERT_EQ(answer->fields.size(), 4u);
        EXPECT_EQ(answer->fields[2], c.log);
        EXPECT_EQ(answer->fields[3], "pppd_file");
        EXPECT_GT(std::stoi(answer->fields[1]), 0);
        ASSERT_EQ(fds.size(), 4u) << "pppd's output and error, the follower's output and error";
        struct stat st;
        ASSERT_EQ(lstat(c.log.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
        EXPECT_EQ(read_file(secret), "root-only\n");
        append_file(c.log, "Using interface ppp0\n");
        std::string shown = read_until(fds[2], "Using interface ppp0\n");
        EXPECT_EQ(shown, "Using interface ppp0\n") << "only what pppd's log got after the mark";
        for (int fd : fds)
            close(fd);
    }
    for (int pid : sandbox_processes(PPPD_PROGRAM))
        kill(pid, SIGTERM);
    unlink("/tmp/isp.log");
}

// The pid file names the process on the other end, as the kernel says,
// whatever the request claims.
TEST_F(HelperRequests, ThePidFileNamesThePeer)
{
    helper_process h;
    auto answer = h.ask(k(request_kind::claim_pid_file), {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, done);
    EXPECT_EQ(read_file(PID_FILE), std::to_string(getpid()));
}

TEST_F(HelperRequests, NothingIsServedAfterTheEnd)
{
    helper_process h;
    auto end = h.ask(k(request_kind::shut_down), {"isp"});
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, done);
    auto after = h.ask(k(request_kind::load_profile), {"isp"});
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, refused);
}

} // namespace
