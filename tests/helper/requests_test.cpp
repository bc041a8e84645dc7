// SPDX-License-Identifier: GPL-2.0-or-later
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
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app.h"
#include "client/client.h"
#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/support.h"
#include "wire/wire.h"

namespace {

// Gives a kind as the byte that travels, so a known kind and an invented number such as 200 can
// both go through the ask() that takes a bare byte.
std::uint8_t k(request_kind kind)
{
    return static_cast<std::uint8_t>(kind);
}

const std::uint8_t refused = static_cast<std::uint8_t>(reply_status::refused);
const std::uint8_t done = static_cast<std::uint8_t>(reply_status::done);

// What a refused request must have left alone.
struct world {
    // Contents of the files a request could alter. peers holds two files joined into one string;
    // the secrets files and the pid file are kept whole.
    std::string peers, pap, chap, pid_file;
    size_t pppd_calls, poff_calls, script_calls;

    static world now()
    {
        world w;
        // "../shadow" leads to /etc/ppp/shadow, a file outside the peers directory that must stay
        // as it was too. The "|" after each text keeps the border visible: "ab" with "" gives
        // "ab||"-like strings that differ from "a" with "b", where plain joining would make both
        // "ab".
        for (const char *name : {"isp", "../shadow"})
            w.peers += read_file(std::string("/etc/ppp/peers/") + name) + "|";
        w.pap = read_file(PAP_SECRETS_FILE);
        w.chap = read_file(CHAP_SECRETS_FILE);
        w.pid_file = read_file(PID_FILE);
        w.pppd_calls = stub_calls("pppd").size();
        w.poff_calls = stub_calls("poff").size();
        // The three scripts share one sum, since a refused request must start none of them; which
        // one ran does not matter to the comparison.
        w.script_calls = stub_calls("share").size() + stub_calls("defroute").size() +
                         stub_calls("pppoecount.sh").size();
        return w;
    }
    // Defaulted, so a field added to the struct takes part in the comparison without further work.
    bool operator==(const world &) const = default;
};

class HelperRequests : public testing::Test {
protected:
    // Puts the files back before each test, because tests here rewrite the isp peer file or have
    // the helper write the pid file. The later expectations of user alice, a stored password and
    // the text "root-only" rest on these contents.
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
    // The braces build the string from three separate characters, so a zero byte is kept as data
    // and does not end the text.
    return std::string{char(version), char(kind), char(count)};
}

// The length is handed in apart from the text, so a case can state a length that does not match:
// field("isp", 3) is sound, field("isp", 300) promises 297 bytes that are not there.
std::string field(const std::string &text, std::uint32_t length)
{
    std::string out;
    // Writes the length as four bytes, lowest first: 300 is 0x012c and becomes 2c 01 00 00, while
    // 3 becomes 03 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(char((length >> (8 * i)) & 0xff));
    return out + text;
}

// The bytes as a hostile client sends them: no message, or a message whose
// fields are not its kind's.
TEST_F(HelperRequests, MalformedMessagesAreRefusedAndChangeNothing)
{
    // One helper serves the whole table, so each case also shows that the malformed message before
    // it did not end the process or leave it out of step.
    helper_process h;
    world before = world::now();
    const std::uint8_t load = k(request_kind::load_profile);
    // Each message departs from a sound load request, version 1 with the one field "isp", in the
    // way its label says. The count is a single byte, so WIRE_MAX_FIELDS must stay below 255 for
    // the "+ 1" to arrive as a larger number. The last case carries WIRE_MAX bytes of text plus 3
    // of header and 4 of length, which is 7 over the limit.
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
        // Stops the test when no answer came, since the lines below look inside it.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        refused_reply why;
        ASSERT_TRUE(decode(*answer, why));
        // All these cases share one reason: the message fails as a message, before its kind or its
        // names matter.
        EXPECT_EQ(why.why, refusal::malformed);
        EXPECT_EQ(world::now(), before);
    }
    // Still serving, and still exact.
    auto good = h.ask(load_profile_request{"isp"});
    ASSERT_TRUE(good.done());
    EXPECT_TRUE(good.reply->readable);
    // The name comes from the peer file SetUp() wrote, and the stored password from its secrets
    // lines for alice.
    EXPECT_EQ(good.reply->user, "alice");
    EXPECT_TRUE(good.reply->password_stored);
}

TEST_F(HelperRequests, FieldsNotOfTheirKindAreRefusedAndChangeNothing)
{
    helper_process h;
    world before = world::now();
    using fields = std::vector<std::string>;
    // The fields are given as plain strings with a bare kind, because the typed requests used
    // elsewhere could not carry a wrong number of fields. For scripts the last word is the mode,
    // which separates the reasons: {"share"} is too short and gives script_fields, {"share", "on"}
    // ends in no mode and gives script_mode, and {"share", "maybe", "nowait"} has a mode but words
    // that fit no script, giving not_dialer_script.
    const struct {
        const char *what;
        request_kind kind;
        fields f;
        refusal why;
    } cases[] = {
        {"load with no name", request_kind::load_profile, {}, refusal::takes_one_profile},
        {"load with two names", request_kind::load_profile, {"isp", "isp"}, refusal::takes_one_profile},
        {"list with a field", request_kind::list_profiles, {"/etc"}, refusal::takes_no_fields},
        {"save with a field missing", request_kind::save_form, {"isp", "bob", "pw", ""}, refusal::save_fields},
        {"save with another keep word", request_kind::save_form, {"isp", "bob", "", "", "yes"},
         refusal::keep_or_replace},
        {"delete with no name", request_kind::delete_profile, {}, refusal::takes_one_profile},
        {"hang up two profiles", request_kind::hang_up, {"isp", "other"}, refusal::takes_one_profile},
        {"connect naming a log to follow", request_kind::connect, {"isp", "/etc/ppp/shadow"},
         refusal::takes_one_profile},
        {"a program of the caller's", request_kind::run_script, {"../../../tmp/x", "nowait"},
         refusal::not_dialer_script},
        {"share with a third word", request_kind::run_script, {"share", "on", "x", "nowait"},
         refusal::not_dialer_script},
        {"share with another word", request_kind::run_script, {"share", "maybe", "nowait"},
         refusal::not_dialer_script},
        {"defroute without gw", request_kind::run_script, {"defroute", "10.0.0.1", "wait"},
         refusal::not_dialer_script},
        {"count with letters for seconds", request_kind::run_script, {"pppoecount.sh", "alice", "12a", "nowait"},
         refusal::not_dialer_script},
        {"count with more digits than seconds have", request_kind::run_script,
         {"pppoecount.sh", "alice", std::string(13, '9'), "nowait"}, refusal::not_dialer_script},
        {"count with a user and no seconds", request_kind::run_script, {"pppoecount.sh", "alice", "nowait"},
         refusal::not_dialer_script},
        {"a script with no mode", request_kind::run_script, {"share", "on"}, refusal::script_mode},
        {"a script alone", request_kind::run_script, {"share"}, refusal::script_fields},
        {"the pid file with a field", request_kind::claim_pid_file, {"1"}, refusal::takes_no_fields},
        {"an end naming two profiles", request_kind::shut_down, {"isp", "isp"}, refusal::takes_one_profile},
        {"the log with a path", request_kind::prepare_log, {"/tmp/x"}, refusal::takes_no_fields},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = h.ask(k(c.kind), c.f);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        refused_reply why;
        ASSERT_TRUE(decode(*answer, why));
        // The exact reason is compared, so a case refused by some other rule than the one it is
        // meant for fails here.
        EXPECT_EQ(why.why, c.why);
        EXPECT_EQ(world::now(), before);
    }
    // 7 and 11 were following a log by path and listing interfaces: gone.
    for (std::uint8_t unknown : {0, 7, 11, 200, 255}) {
        // Sent with no fields, so there is nothing but the number itself to refuse.
        auto answer = h.ask(unknown, {});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->kind, refused);
        refused_reply why;
        ASSERT_TRUE(decode(*answer, why));
        EXPECT_EQ(why.why, refusal::unknown_request);
        EXPECT_STREQ(refusal_text(why.why), "unknown request");
    }
}

TEST_F(HelperRequests, ARequestBringsTheStandardDescriptorsAndNothingElse)
{
    // Started before the shadow file is opened below, so that descriptor can reach the helper only
    // beside a message and not by inheritance.
    helper_process h;
    // A sound list request, encoded once and sent with each set of descriptors. Since the bytes
    // are good, a refusal can come only from what accompanies them.
    std::string bytes = encode_message({k(request_kind::list_profiles), {}});
    int extra = open("/etc/ppp/shadow", O_RDONLY | O_CLOEXEC);
    // None, one and three descriptors: too few on two counts and one too many. The accepted set is
    // the pair 1 and 2, as connect_profile() sends it.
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
    // Kept so that the limit can be put back at the end; it belongs to the whole test process and
    // would carry over into later tests.
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // As high as this machine lets root go: above 65 535 where it may raise
    // the hard limit, else up to the hard limit.
    rlimit raised{70000, std::max<rlim_t>(limit.rlim_max, 70000)};
    // Raising the hard limit takes a privilege the machine may withhold. The second try leaves the
    // hard limit as it is and lifts just the soft one up to it, which needs no privilege.
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        raised = {limit.rlim_max, limit.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0) << strerror(errno);
    }
    // Opened without O_CLOEXEC, and dup2() leaves the flag off on its copies, so the descriptors
    // stay open across the exec that starts the helper.
    int planted = open("/etc/ppp/shadow", O_RDONLY);
    ASSERT_GE(planted, 0);
    // A low number, a middle one and the highest the soft limit allows. Descriptors count from
    // zero, so with a limit of 70000 the last one is 69999.
    const int numbers[] = {5, 1000, int(raised.rlim_cur) - 1};
    for (int n : numbers)
        ASSERT_EQ(dup2(planted, n), n) << strerror(errno);
    struct stat file;
    // Device and inode identify the file whatever number it is open under, which is how a leftover
    // is recognised in the helper below.
    ASSERT_EQ(fstat(planted, &file), 0);
    {
        // The helper has to start after the copies are in place and the limit is raised, and it is
        // gone at the end of this block, before they are closed.
        helper_process h;
        // Once it answers, its start-up is over.
        EXPECT_TRUE(h.ask(list_profiles_request{}).done());
        // Looks from outside at what the helper really has open: the entries of its fd directory
        // in /proc are links, and stat() follows each to the open file.
        for (const auto &entry : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(h.pid()) + "/fd")) {
            struct stat st;
            // A descriptor may be closed between the listing and this call; such an entry holds
            // nothing to compare.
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
    // Here the requests are typed and well formed, so what gets refused is the content of a field.
    // Lengths sit one past the bound: 256 bytes for a user or password that may have 255, and 33
    // for a counted name that may have 32.
    const struct {
        const char *what;
        // A function per case, because the requests have different types and their answers do too;
        // what they share is the reason that why() returns.
        std::function<refusal(helper_process &)> ask;
        refusal why;
    } cases[] = {
        {"load outside the peers directory", [](auto &h) { return h.ask(load_profile_request{"../shadow"}).why(); },
         refusal::not_profile_name},
        {"save under a poff pattern",
         [](auto &h) { return h.ask(save_form_request{"a|", "bob", "pw", "", false}).why(); },
         refusal::not_profile_name},
        {"save a quoted user",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob\" * \"x", "pw", "", false}).why(); },
         refusal::unstorable},
        {"save a password with a line end",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob", "p\nw", "", false}).why(); },
         refusal::unstorable},
        {"save naming no interface the rule finds",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob", "pw", "lo", false}).why(); },
         refusal::not_iface},
        // pppd's secrets files read "*" as any client and "@FILE" as the
        // secret read from FILE, as root.
        {"save the user any client",
         [](auto &h) { return h.ask(save_form_request{"isp", "*", "pw", "", false}).why(); },
         refusal::unstorable},
        {"save a password read from a file",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob", "@/etc/shadow", "", false}).why(); },
         refusal::unstorable},
        {"save a user over 255 bytes",
         [](auto &h) { return h.ask(save_form_request{"isp", std::string(256, 'u'), "pw", "", false}).why(); },
         refusal::unstorable},
        {"save a password over 255 bytes",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob", std::string(256, 'p'), "", false}).why(); },
         refusal::unstorable},
        {"save keeping and replacing at once",
         [](auto &h) { return h.ask(save_form_request{"isp", "bob", "pw", "", true}).why(); },
         refusal::keep_or_replace},
        {"delete a parent", [](auto &h) { return h.ask(delete_profile_request{".."}).why(); },
         refusal::not_profile_name},
        {"hang up with a poff option", [](auto &h) { return h.ask(hang_up_request{"-a"}).why(); },
         refusal::not_profile_name},
        {"hang up the poff attack",
         [](auto &h) { return h.ask(hang_up_request{"a\\/a/ || system(\"sh p\") #"}).why(); },
         refusal::not_profile_name},
        {"connect a shell word", [](auto &h) { return h.ask(connect_request{"$(id)"}).why(); },
         refusal::not_profile_name},
        {"defroute taking an option",
         [](auto &h) { return h.ask(script_request{defroute_run{"-4"}, true}).why(); },
         refusal::not_dialer_script},
        {"defroute with a line end",
         [](auto &h) { return h.ask(script_request{defroute_run{"a\nb"}, true}).why(); },
         refusal::not_dialer_script},
        {"count waited for",
         [](auto &h) { return h.ask(script_request{count_run{counted_session{"alice", 12}}, true}).why(); },
         refusal::not_dialer_script},
        {"count a name over 32 bytes",
         [](auto &h) {
             // Not waited for, on purpose of the check: a count that is waited for is refused with
             // the same reason in the case above, and would hide whether the name's length was
             // looked at.
             return h.ask(script_request{count_run{counted_session{std::string(33, 'n'), 12}}, false}).why();
         },
         refusal::not_dialer_script},
        {"an end naming a path", [](auto &h) { return h.ask(shut_down_request{"../x"}).why(); },
         refusal::not_profile_name},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ask(h), c.why);
        // Compared after each case and not once at the end, so a change is reported under the
        // request that made it.
        EXPECT_EQ(world::now(), before);
    }
}

// The stand-in pppds the connects left running, as pppd runs on.
void end_stub_pppds()
{
    for (int pid : sandbox_processes(PPPD_PROGRAM))
        kill(pid, SIGTERM);
}

// What a connect answered, with the descriptors beside the reply.
struct connect_answer {
    // The answer and the descriptors that came with it. This struct owns those descriptors and
    // closes them when it goes out of scope.
    helper_said<connect_reply> said;

    connect_answer() = default;
    // A copy would hold the same descriptor numbers, and the second destructor would close them
    // again, perhaps after they had been given to something else.
    connect_answer(const connect_answer &) = delete;
    connect_answer &operator=(const connect_answer &) = delete;
    ~connect_answer() { helper_process::close_all(said.fds); }
    bool connected() const { return said.done(); }
    // Empty when the connect was refused, so a comparison with an expected path fails plainly and
    // no missing reply is read.
    std::string followed() const { return connected() ? said.reply->followed : ""; }
    std::string kind() const { return connected() ? log_kind_name(said.reply->kind) : ""; }
    // The reason's text and the detail the helper added, joined by a colon, for the message of a
    // failed assertion.
    std::string refused() const { return said.refused ? refusal_text(said.why()) + (": " + said.refused->detail) : ""; }
    const std::vector<int> &fds() const { return said.fds; }
};

// Hands the answer back through r because ASSERT_TRUE can be used only in a function returning
// void. A failure here leaves this function alone, so the callers still check connected()
// themselves. They each pass a fresh r, whose destructor then closes the descriptors of that one
// answer.
void connect_profile(helper_process &h, const std::string &profile, connect_answer &r)
{
    r.said = h.ask(connect_request{profile}, {1, 2}, true);
    // Connected and refused are both answers at this point; what fails is getting neither.
    ASSERT_TRUE(r.said.done() || r.said.refused);
}

// An entry as it stands, to see that nothing changed it.
struct entry_state {
    bool found = false;
    // Zeroed, so that two states of a missing entry compare equal and "nothing there before,
    // nothing there after" passes.
    struct stat st {};
    std::string text;

    static entry_state of(const std::string &path)
    {
        entry_state e;
        // lstat() describes a link itself and not its target, so a planted link that was replaced
        // or removed is noticed.
        e.found = lstat(path.c_str(), &e.st) == 0;
        // Text is read from regular files only. Reading a FIFO would block with no writer, and
        // reading a link would give the contents of another file.
        if (e.found && S_ISREG(e.st.st_mode))
            e.text = read_file(path);
        return e;
    }
    // The inode tells a replaced entry from the same one, even with equal contents, and the text
    // shows a write in place. Times are not compared, so reading the file or opening it makes no
    // difference here.
    bool operator==(const entry_state &o) const
    {
        return found == o.found && st.st_ino == o.st.st_ino && st.st_mode == o.st.st_mode &&
               st.st_uid == o.st.st_uid && st.st_gid == o.st.st_gid && st.st_nlink == o.st.st_nlink &&
               st.st_rdev == o.st.st_rdev && text == o.text;
    }
};

// Root's alone: a regular file of root's with one name that no one else
// may write.
bool is_roots_alone(const std::string &path)
{
    struct stat st;
    // lstat() makes a link fail the regular-file test whatever it points to, and a link count of 1
    // rules out a second name elsewhere. The mode is tested for the group and other write bits,
    // 022: 0600 and 0644 pass, while 0660 leaves 020 and 0666 leaves 022, so both fail.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
           st.st_nlink == 1 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Stands for any local user but root. The same number serves as user and as group, both in the
// chown calls and in planter_loop.
const uid_t attacker = 65534;

// A modem peer names its device after its options; a user named "logfile"
// saved into it must not make the helper take the device for pppd's log
// (nor, in the attacker's own new profile, make root create "/logfile").
TEST_F(HelperRequests, AUserNamedLogfileNamesNoLog)
{
    // The device's path comes right after the user line in the peer file. Once the user is saved
    // as "logfile", the words read logfile and then this path, just as a real logfile option
    // would.
    const std::string device = "/etc/ppp/ttyUSB0";
    struct device_case {
        const char *what;
        std::function<void()> make;
    };
    const device_case cases[] = {
        {"a character device", [&] { ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0660, makedev(1, 3)), 0); }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(device.c_str(), 0660), 0); }},
        {"root:adm 0660 with contents",
         [&] {
             write_file(device, "the modem's own lines\n");
             ASSERT_EQ(chown(device.c_str(), 0, 4), 0);
             ASSERT_EQ(chmod(device.c_str(), 0660), 0);
         }},
    };
    // With the system log file out of the way, the log expected to be followed is a file of
    // pppd's, the kind checked below.
    unlink(SYSTEM_LOG);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The entry of the case before has to go first: mknod() and mkfifo() fail on a path that
        // exists.
        unlink(device.c_str());
        clear_stub_calls();
        write_file("/etc/ppp/peers/modem", "user \"amy\"\n" + device + "\n115200\nnoauth\n");
        c.make();
        // Taken after the entry is made and before the helper starts, so it covers both the save
        // and the connect.
        const entry_state before = entry_state::of(device);
        helper_process h;
        auto saved = h.ask(save_form_request{"modem", "logfile", "pw", "", false});
        ASSERT_TRUE(saved.done());
        EXPECT_EQ(saved.reply->outcome, save_outcome::edited);
        // The save changes the user line and nothing else; device, speed and options stay in their
        // order. This is an ASSERT because the connect below proves nothing unless the word really
        // stands before the device.
        ASSERT_EQ(read_file("/etc/ppp/peers/modem"), "user \"logfile\"\n" + device + "\n115200\nnoauth\n");
        connect_answer r;
        connect_profile(h, "modem", r);
        ASSERT_TRUE(r.connected());
        // The call is recorded with each argument in brackets. The peer file has no log option, so
        // the helper has to name the log on pppd's command line.
        EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][modem][logfile][" +
                                                                        std::string(PPPD_LOG_FILE) + "]"});
        EXPECT_EQ(r.followed(), PPPD_LOG_FILE);
        EXPECT_EQ(r.kind(), "pppd_file");
        EXPECT_TRUE(entry_state::of(device) == before) << "the device was changed";
    }
    unlink(device.c_str());

    SCOPED_TRACE("the attacker's own new profile");
    clear_stub_calls();
    unlink("/etc/ppp/peers/mine");
    // Checked beforehand, since the same check after the connect means something only if the file
    // was absent to begin with.
    ASSERT_FALSE(file_exists("/logfile"));
    helper_process h;
    auto saved = h.ask(save_form_request{"mine", "logfile", "pw", "", false});
    ASSERT_TRUE(saved.done());
    EXPECT_EQ(saved.reply->outcome, save_outcome::created);
    connect_answer r;
    connect_profile(h, "mine", r);
    ASSERT_TRUE(r.connected());
    // A profile the helper created itself is called without the logfile words that the edited one
    // above needed, yet the log followed is still PPPD_LOG_FILE.
    EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][mine]"});
    EXPECT_FALSE(file_exists("/logfile"));
    EXPECT_EQ(r.followed(), PPPD_LOG_FILE);
    EXPECT_EQ(r.kind(), "pppd_file");
    end_stub_pppds();
}

// A peer's own logfile is followed as root from the mark taken before pppd
// starts, only while it is root's alone as it stands: anything else is left
// exactly as it is, never created, replaced or emptied, and pppd is told to
// write the dialer's own log, which is read instead (this machine's journal
// does not run). The connect goes on either way.
TEST_F(HelperRequests, APeersOwnLogfileIsFollowedOnlyWhileItIsRootsAlone)
{
    const std::string secret = "/etc/ppp/shadow";
    struct logfile_case {
        const char *what;
        std::string log;
        std::function<void()> plant;
        // Whether the peer's own log is expected to be used. When false, pppd must be given
        // PPPD_LOG_FILE on its command line instead.
        bool followed;
    };
    // The refused cases each break one condition while the rest looks sound: the owner, the write
    // bits, the number of names, or the path leading there. The last case meets them all and is
    // the one that is followed, which shows that the refusals do not come from refusing
    // everything.
    const logfile_case cases[] = {
        {"the attacker's link to a root-only file", "/tmp/isp.log",
         [&] {
             ASSERT_EQ(symlink(secret.c_str(), "/tmp/isp.log"), 0);
             // lchown() changes the link's owner; chown() would follow the link and give away the
             // root-only file.
             ASSERT_EQ(lchown("/tmp/isp.log", attacker, attacker), 0);
         },
         false},
        {"the attacker's file", "/tmp/isp.log",
         [&] {
             write_file("/tmp/isp.log", "remote IP address 6.6.6.6\n");
             ASSERT_EQ(chown("/tmp/isp.log", attacker, attacker), 0);
         },
         false},
        {"root:adm 0660 with contents", "/var/log/isp.log",
         [] {
             write_file("/var/log/isp.log", "an earlier session\n");
             ASSERT_EQ(chown("/var/log/isp.log", 0, 4), 0);
             ASSERT_EQ(chmod("/var/log/isp.log", 0660), 0);
         },
         false},
        {"a second name of a root file", "/var/log/isp.log",
         [] {
             write_file("/var/log/root-only", "root-only\n");
             ASSERT_EQ(chmod("/var/log/root-only", 0600), 0);
             // The file stays regular, root's and 0600, but now has two names, so its link count
             // of 2 is the one thing that speaks against it.
             ASSERT_EQ(link("/var/log/root-only", "/var/log/isp.log"), 0);
         },
         false},
        {"root's own in a directory others may write in", "/tmp/open/isp.log",
         [] {
             ASSERT_EQ(mkdir("/tmp/open", 0777), 0);
             // mkdir() takes the umask off the mode it is given, so a umask of 022 would leave
             // 0755. chmod() sets the write bits for others exactly.
             ASSERT_EQ(chmod("/tmp/open", 0777), 0);
             write_file("/tmp/open/isp.log", "an earlier session\n");
             // The file by itself would pass is_roots_alone(); it is refused because others can
             // swap it for something else in this directory.
             ASSERT_EQ(chmod("/tmp/open/isp.log", 0600), 0);
         },
         false},
        {"root's own behind the attacker's link on the way", "/tmp/open/isp.log",
         [] {
             ASSERT_EQ(symlink("/var/log", "/tmp/open"), 0);
             // The log reached through the link is root's own, but the link belongs to another
             // user, who could point it elsewhere at a later moment.
             ASSERT_EQ(lchown("/tmp/open", attacker, attacker), 0);
             write_file("/var/log/isp.log", "an earlier session\n");
             ASSERT_EQ(chmod("/var/log/isp.log", 0600), 0);
         },
         false},
        {"nothing", "/var/log/isp.log", [] {}, false},
        {"root's own", "/var/log/isp.log",
         [] {
             write_file("/var/log/isp.log", "an earlier session\n");
             ASSERT_EQ(chmod("/var/log/isp.log", 0600), 0);
         },
         true},
    };
    unlink(SYSTEM_LOG);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the earlier cases may have left under each name; a name that is not there
        // just fails to unlink. The files go before the directory, which rmdir() removes only when
        // empty.
        for (const char *path : {"/tmp/isp.log", "/var/log/isp.log", "/tmp/open/isp.log", "/var/log/root-only"})
            unlink(path);
        // /tmp/open is a link in one case and a directory in another. unlink() removes the first
        // and rmdir() the second, and the call that does not fit fails without effect.
        unlink("/tmp/open");
        rmdir("/tmp/open");
        clear_stub_calls();
        write_file("/etc/ppp/peers/isp", "user \"alice\"\nlogfile " + c.log + "\n");
        c.plant();
        const entry_state before = entry_state::of(c.log);
        // The first case links to this file, so it is watched beside the log itself: a write
        // through the link would change it and leave the link as it was.
        const entry_state secret_before = entry_state::of(secret);
        helper_process h;
        connect_answer r;
        connect_profile(h, "isp", r);
        ASSERT_TRUE(r.connected());
        EXPECT_EQ(stub_calls_after("pppd", 1),
                  std::vector<std::string>{c.followed ? "[call][isp]"
                                                      : "[call][isp][logfile][" + std::string(PPPD_LOG_FILE) + "]"});
        EXPECT_TRUE(entry_state::of(c.log) == before) << "the peer's log was changed";
        EXPECT_TRUE(entry_state::of(secret) == secret_before);
        if (!c.followed) {
            EXPECT_EQ(r.kind(), "pppd_file");
            EXPECT_EQ(r.followed(), PPPD_LOG_FILE);
            continue;
        }
        EXPECT_EQ(r.kind(), "pppd_file");
        EXPECT_EQ(r.followed(), c.log);
        // The order matters to the read below: 0 and 1 are pppd's output and error, 2 and 3 the
        // follower's.
        ASSERT_EQ(r.fds().size(), 4u) << "pppd's output and error, the follower's output and error";
        // Written once the connect has answered, so it lies after the mark. The file already holds
        // "an earlier session", which would come out first if following began at the start of the
        // file.
        append_file(c.log, "Using interface ppp0\n");
        std::string shown = read_until(r.fds()[2], "Using interface ppp0\n");
        EXPECT_EQ(shown, "Using interface ppp0\n") << "only what pppd's log got after the mark";
    }
    end_stub_pppds();
    unlink("/tmp/isp.log");
    unlink("/var/log/isp.log");
    unlink("/var/log/root-only");
    unlink("/tmp/open");
}

// Runs plant as the attacker (no member of dip) in a child, over and over
// until it goes out of scope; counts in a page shared with the test how
// often plant succeeded.
class planter_loop {
public:
    // Forks a child that gives up root and then plants without pause. The parent returns at once;
    // check running() before using the counter, because a failed mmap() or fork() leaves no child.
    explicit planter_loop(const std::function<bool()> &plant)
    {
        // The page has to be shared: ordinary memory is copied at the fork, and the parent would
        // go on reading zero.
        void *page = mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return;
        planted_ = static_cast<volatile int *>(page);
        pid_ = fork();
        // Both the parent and a failed fork leave here; with -1 in pid_, running() is false and
        // the destructor has no child to end.
        if (pid_ != 0)
            return;
        // Groups first, then the group id, then the user id: once the user id is dropped, the
        // process no longer has the right to change the others. If a step fails the child exits,
        // so it does not plant as root.
        if (setgroups(0, nullptr) != 0 || setresgid(attacker, attacker, attacker) != 0 ||
            setresuid(attacker, attacker, attacker) != 0)
            _exit(1);
        // The child stays in this loop until it is killed and so never returns into the test's own
        // code.
        for (;;)
            if (plant())
                *planted_ = *planted_ + 1;
    }
    ~planter_loop()
    {
        if (pid_ > 0) {
            // The child ends in no other way once it is looping. It is reaped before the page is
            // unmapped, so when the destructor returns nothing more can be planted.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (planted_ != nullptr)
            munmap(const_cast<int *>(planted_), sizeof(int));
    }
    planter_loop(const planter_loop &) = delete;
    planter_loop &operator=(const planter_loop &) = delete;

    bool running() const { return pid_ > 0; }
    // Reads the shared page, so it needs a constructor that got that far; the test asserts
    // running() first.
    int planted() const { return *planted_; }

private:
    volatile int *planted_ = nullptr;
    pid_t pid_ = -1;
};

void remove_old_log_and_aside()
{
    // remove_all() takes away a link itself and not what it points to, and a directory with its
    // contents, so it copes with every kind of entry the cases plant.
    std::filesystem::remove_all(LEGACY_PPPD_LOG_FILE);
    // The prefix is wider than the one moved_aside() looks for, so other entries beside the log
    // that begin the same way are cleared too.
    for (const auto &entry : std::filesystem::directory_iterator("/tmp"))
        if (entry.path().filename().string().starts_with(".pppd.log.file."))
            std::filesystem::remove_all(entry.path());
}

// The entries moved aside from the old log's path, each as the path from
// /tmp on.
std::vector<std::string> moved_aside()
{
    // Holds the bare names found inside the private directories, such as "entry.0", without the
    // directory's own name, which the tests do not predict.
    std::vector<std::string> found;
    for (const auto &dir : std::filesystem::directory_iterator("/tmp")) {
        if (!dir.path().filename().string().starts_with(".pppd.log.file.stale."))
            continue;
        struct stat st;
        EXPECT_EQ(lstat(dir.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        // The mask 07777 takes in the special bits as well as the permissions, so a mode of 01700
        // would fail and not just a wider one such as 0755.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << "a private place";
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// Older peer files name pppd's log in /tmp, where any local user may plant
// something first: whatever it is, it is moved aside into a private place,
// root's own file is put there, pppd is started and its log is followed
// there, and nothing planted is written to or shown.
TEST_F(HelperRequests, NothingPlantedAtTheOldLogStopsAConnect)
{
    const std::string log = LEGACY_PPPD_LOG_FILE;
    const std::string secret = "/etc/ppp/shadow";
    struct plant_case {
        const char *what;
        std::function<void()> plant;
    };
    // The first case is planted once more by its index after the loop, so the directory with an
    // entry must stay at the front.
    const plant_case cases[] = {
        {"a directory with an entry",
         [&] {
             ASSERT_EQ(mkdir(log.c_str(), 0777), 0);
             write_file(log + "/inside", "x");
             ASSERT_EQ(chown((log + "/inside").c_str(), attacker, attacker), 0);
             ASSERT_EQ(chown(log.c_str(), attacker, attacker), 0);
         }},
        {"a link to a root-only file",
         [&] {
             ASSERT_EQ(symlink(secret.c_str(), log.c_str()), 0);
             ASSERT_EQ(lchown(log.c_str(), attacker, attacker), 0);
         }},
        {"a dangling link",
         [&] {
             ASSERT_EQ(symlink("/etc/ppp/nowhere", log.c_str()), 0);
             ASSERT_EQ(lchown(log.c_str(), attacker, attacker), 0);
         }},
        {"the attacker's file",
         [&] {
             write_file(log, "remote IP address 6.6.6.6\n");
             ASSERT_EQ(chown(log.c_str(), attacker, attacker), 0);
         }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0666), 0); }},
        {"root's file anyone may write",
         [&] {
             write_file(log, "remote IP address 6.6.6.6\n");
             ASSERT_EQ(chmod(log.c_str(), 0666), 0);
         }},
    };
    unlink(SYSTEM_LOG);
    write_file("/etc/ppp/peers/isp", "user \"alice\"\nlogfile " + log + "\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Needed before planting, for two reasons: mkdir() and symlink() fail on an occupied path,
        // and the check for exactly one entry moved aside would count those of earlier cases.
        remove_old_log_and_aside();
        clear_stub_calls();
        c.plant();
        const entry_state planted = entry_state::of(log);
        helper_process h;
        connect_answer r;
        connect_profile(h, "isp", r);
        ASSERT_TRUE(r.connected()) << r.refused();
        EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][isp]"});
        EXPECT_TRUE(is_roots_alone(log));
        // A different inode shows that root's log is a new file and not the planted one with its
        // owner and mode changed. The planted entry still exists in its private place, so its
        // number cannot have been given out again.
        EXPECT_NE(entry_state::of(log).st.st_ino, planted.st.st_ino);
        EXPECT_EQ(r.kind(), "pppd_file");
        EXPECT_EQ(r.followed(), log);
        // Exactly one: none would mean that the entry was deleted and not kept, two that the path
        // had to be cleared more than once.
        EXPECT_EQ(moved_aside(), std::vector<std::string>{"entry.0"});
        EXPECT_EQ(read_file(secret), "root-only\n");
        // Opening the log through the dangling link would have created this file.
        EXPECT_FALSE(file_exists("/etc/ppp/nowhere"));
    }
    // The directory's entries went with it, unwalked.
    remove_old_log_and_aside();
    cases[0].plant();
    {
        helper_process h;
        connect_answer r;
        connect_profile(h, "isp", r);
        ASSERT_TRUE(r.connected());
        for (const auto &dir : std::filesystem::directory_iterator("/tmp")) {
            if (dir.path().filename().string().starts_with(".pppd.log.file.stale.")) {
                // The planted directory was moved as a whole, so its file is still inside under
                // the new name "entry.0", with its contents unchanged.
                EXPECT_EQ(read_file(dir.path().string() + "/entry.0/inside"), "x");
            }
        }
    }
    remove_old_log_and_aside();
    end_stub_pppds();
}

// A planter that puts its entry back as soon as the path is free, in a
// loop, as another user: every connect still reaches pppd, with the log in
// root's own file.
TEST_F(HelperRequests, APlanterInALoopStopsNoConnect)
{
    const std::string log = LEGACY_PPPD_LOG_FILE;
    const std::string secret = "/etc/ppp/shadow";
    struct loop_case {
        const char *what;
        std::function<bool()> plant;
    };
    // Both calls fail when something already stands at the path, so plant returns true, and the
    // counter rises, only when the entry was really put there.
    const loop_case cases[] = {
        {"a link", [&] { return symlink(secret.c_str(), log.c_str()) == 0; }},
        {"a directory", [&] { return mkdir(log.c_str(), 0777) == 0; }},
    };
    unlink(SYSTEM_LOG);
    write_file("/etc/ppp/peers/isp", "user \"alice\"\nlogfile " + log + "\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        remove_old_log_and_aside();
        // Declared inside the loop, so this case's child is ended before the next case clears the
        // path and starts its own.
        planter_loop planter(c.plant);
        ASSERT_TRUE(planter.running());
        const int connects = 10;
        for (int i = 0; i < connects; ++i) {
            SCOPED_TRACE(i);
            // Each connect meets the planter's entry, planted anew: what
            // stands there (root's file of the connect before) goes first.
            int before = planter.planted();
            // The count is read before this removal. In the other order the planter could put its
            // entry back in between, and the wait below would look for a further one that cannot
            // come while the path is taken.
            std::filesystem::remove_all(log);
            ASSERT_TRUE(wait_until([&] {
                struct stat st;
                // Both parts are needed: the count shows that an entry was planted since the
                // removal, and lstat() that it is what stands there now and not a regular file.
                return planter.planted() > before && lstat(log.c_str(), &st) == 0 &&
                       !S_ISREG(st.st_mode);
            }));
            clear_stub_calls();
            helper_process h;
            connect_answer r;
            connect_profile(h, "isp", r);
            ASSERT_TRUE(r.connected()) << r.refused();
            EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][isp]"});
            // The planter is still running at this point. It can take a free path but not an
            // occupied one, so root's file stays once it is in place.
            EXPECT_TRUE(is_roots_alone(log));
            EXPECT_EQ(r.followed(), log);
        }
        // Checked after the ten connects, since one write through the planted link in any of them
        // would show here.
        EXPECT_EQ(read_file(secret), "root-only\n");
    }
    // The planters have been ended with the loop's scope, so what is removed now stays removed.
    remove_old_log_and_aside();
    end_stub_pppds();
}

// pppd's own log lives in a directory only root may use, made at first use;
// one that stands there as anything else is not used, and nothing starts.
TEST_F(HelperRequests, PppdsOwnLogDirectoryIsRootsAlone)
{
    const std::string dir = "/var/log/corvane";
    struct dir_case {
        const char *what;
        std::function<void()> make;
        // Whether the log may be used. When false, diagnostic is the exact text expected on the
        // standard error; when true it is empty.
        bool usable;
        std::string diagnostic;
    };
    const std::string not_roots = "prepare_log_file(): /var/log/corvane is not a directory only root "
                                  "may use, pppd is not started .\n";
    // What counts is the owner, the bits for group and others, and that it is a real directory:
    // 0700 and 0500 leave nothing under the mask 077, while 0755 leaves 055. The last case has no
    // directory at all and fails because of its parent, where others could put something in its
    // place.
    const dir_case cases[] = {
        {"none yet", [] {}, true, ""},
        {"root's 0700", [&] { ASSERT_EQ(mkdir(dir.c_str(), 0700), 0); }, true, ""},
        {"root's 0500", [&] { ASSERT_EQ(mkdir(dir.c_str(), 0500), 0); }, true, ""},
        {"root's 0755",
         [&] {
             ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
             ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
         },
         false, not_roots},
        {"another user's 0700",
         [&] {
             ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
             ASSERT_EQ(chown(dir.c_str(), attacker, attacker), 0);
         },
         false, not_roots},
        {"a link to root's 0700 directory",
         [&] {
             ASSERT_EQ(mkdir("/var/log/elsewhere", 0700), 0);
             ASSERT_EQ(symlink("/var/log/elsewhere", dir.c_str()), 0);
         },
         false, not_roots},
        {"a file", [&] { write_file(dir, ""); }, false, not_roots},
        {"in a /var/log anyone may write in",
         [] { ASSERT_EQ(chmod("/var/log", 0777), 0); },
         false,
         "prepare_log_file(): others may replace /var/log/corvane in its directory, pppd is not "
         "started .\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the path when it is a link leaves the target, so the directory the link case
        // points to is removed separately.
        std::filesystem::remove_all(dir);
        std::filesystem::remove_all("/var/log/elsewhere");
        clear_stub_calls();
        c.make();
        const entry_state before = entry_state::of(dir);
        helper_process h;
        helper_said<done_reply> prepared;
        std::string diagnosed;
        {
            // Captures descriptor 2 around this one request, so the text compared holds nothing
            // from the helper's start or from the later connect. The results are declared outside
            // the block because the capture ends with it.
            output_capture err(2);
            prepared = h.ask(prepare_log_request{});
            diagnosed = err.text();
        }
        // Tells a missing answer from a refusal before the two are treated differently below.
        ASSERT_TRUE(prepared.done() || prepared.refused);
        if (!c.usable) {
            EXPECT_EQ(prepared.why(), refusal::log_unsafe);
            EXPECT_STREQ(refusal_text(prepared.why()), "the log file cannot be made safe");
            EXPECT_EQ(diagnosed, c.diagnostic);
            // Refusing must not repair: owner, mode and kind stay as they were, and where nothing
            // stood nothing is made.
            EXPECT_TRUE(entry_state::of(dir) == before) << "it was changed";
            EXPECT_FALSE(file_exists(PPPD_LOG_FILE));
            write_file("/etc/ppp/peers/isp", "user \"alice\"\n");
            // The same helper is asked to connect, to show that a failed preparation is not passed
            // over: the connect is refused for the same reason and pppd does not start.
            auto connected = h.ask(connect_request{"isp"});
            EXPECT_EQ(connected.why(), refusal::log_unsafe);
            EXPECT_TRUE(stub_calls("pppd").empty());
            // Puts back the mode that the last case opened up; for the other cases it changes
            // nothing that matters. Later tests need /var/log closed to others again.
            chmod("/var/log", 0755);
            continue;
        }
        EXPECT_TRUE(prepared.done());
        EXPECT_EQ(diagnosed, c.diagnostic);
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        // Tests for no access by group and others and not for one exact mode, because a directory
        // of 0500 is accepted as well as 0700.
        EXPECT_EQ(st.st_mode & 077, 0u);
        EXPECT_TRUE(is_roots_alone(PPPD_LOG_FILE));
    }
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all("/var/log/elsewhere");
}

// The pid file names the process on the other end, as the kernel says,
// whatever the request claims.
TEST_F(HelperRequests, ThePidFileNamesThePeer)
{
    helper_process h;
    auto answer = h.ask(claim_pid_file_request{});
    ASSERT_TRUE(answer.done());
    // SetUp() removed the pid file, so there is no earlier dialer for the helper to find.
    EXPECT_FALSE(answer.reply->running);
    // The other end of the socket pair is this test process, so its own number is expected, with
    // no line end after it.
    EXPECT_EQ(read_file(PID_FILE), std::to_string(getpid()));
}

TEST_F(HelperRequests, NothingIsServedAfterTheEnd)
{
    helper_process h;
    auto end = h.ask(shut_down_request{"isp"});
    EXPECT_TRUE(end.done());
    // The same request succeeds in an earlier test with the same files, so the refusal comes from
    // the end before it. The helper still answers with a reason and does not leave the caller
    // waiting.
    auto after = h.ask(load_profile_request{"isp"});
    EXPECT_EQ(after.why(), refusal::session_ended);
}

} // namespace
