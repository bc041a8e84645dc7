// SPDX-License-Identifier: GPL-2.0-or-later
// The helper over hostile files, asked through its socket as the windows
// ask it: a peer or secrets file that is huge, a FIFO, a directory or a link,
// or that holds NUL bytes, invalid UTF-8 or no last line end. Every answer
// comes at once; what the helper could not read whole it leaves as it was
// and says so; what it can read it keeps byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "helper/helper.h"
#include "support/helper_process.h"
#include "support/hostile_files.h"
#include "support/profiles_helpers.h"
#include "support/support.h"
#include "wire/wire.h"

namespace {

const std::string PEER = "/etc/ppp/peers/isp";
const std::string OUT = "/tmp/hostile.out";
const std::string ERR = "/tmp/hostile.err";
// Far more than any honest answer takes; a helper that waits on a FIFO or
// reads hundreds of MiB into memory overruns it.
constexpr auto MOMENT = std::chrono::seconds(10);

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// One request whose standard output and error land in files of the test's.
struct asked {
    std::optional<message> answer;
    std::chrono::steady_clock::duration took;
    std::string out, err;
};

template <class Request>
asked ask_helper_now(helper_process &h, const Request &request)
{
    int out = open(OUT.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(ERR.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto start = std::chrono::steady_clock::now();
    asked a;
    a.answer = h.ask_raw(encode_message(encode(request)), {out, err});
    a.took = std::chrono::steady_clock::now() - start;
    close(out);
    close(err);
    a.out = read_file(OUT);
    a.err = read_file(ERR);
    return a;
}

// The answer as the request's reply; none when it was no such reply.
template <class Reply>
std::optional<Reply> reply_of_answer(const asked &a)
{
    Reply reply;
    if (!a.answer || !decode(*a.answer, reply))
        return std::nullopt;
    return reply;
}

// What a load found: readable, the user when found, a password stored.
std::string load_seen(const asked &a)
{
    auto r = reply_of_answer<load_profile_reply>(a);
    if (!r)
        return "no answer";
    return std::string(r->readable ? "readable" : "unreadable") + " " + r->user.value_or("(no user)") +
           (r->password_stored ? " stored" : "");
}

// A save that stopped at once at FILE, which it could not read whole: the
// reply names the file, which is as it was (BEFORE), and the error says
// ERR_TEXT.
void expect_save_stopped_at(const asked &a, const std::string &file, const std::string &before,
                            const std::string &err_text)
{
    ASSERT_TRUE(a.answer);
    EXPECT_LT(a.took, MOMENT);
    auto saved = reply_of_answer<save_form_reply>(a);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->outcome, save_outcome::failed);
    EXPECT_EQ(saved->path, file);
    EXPECT_EQ(describe(file), before);
    EXPECT_NE(a.err.find(err_text), std::string::npos) << a.err;
}

class HostileFiles : public testing::Test {
protected:
    void SetUp() override
    {
        reset_etc_ppp();
        clear_stub_calls();
        write_file(PEER, "plugin rp-pppoe.so eth0\nuser \"alice\"\n");
        write_file(PAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
        write_file(CHAP_SECRETS_FILE, "\"alice\" * \"secret\"\n");
    }
};

TEST_F(HostileFiles, APeerFileThatCannotBeReadWholeLoadsNothingAtOnce)
{
    for (const auto &c : hostile_cases) {
        SCOPED_TRACE(c.what);
        plant(c.kind, PEER, "user \"mallory\"\n");
        std::string before = describe(PEER);
        helper_process h;
        asked a = ask_helper_now(h, load_profile_request{"isp"});
        ASSERT_TRUE(a.answer);
        EXPECT_LT(a.took, MOMENT);
        EXPECT_EQ(describe(PEER), before);
        if (c.kind == hostile_kind::link_to_file) {
            // A link pppd itself would follow is read like the file.
            EXPECT_EQ(load_seen(a), "readable mallory");
            continue;
        }
        EXPECT_EQ(load_seen(a), "unreadable (no user)");
        EXPECT_NE(a.out.find("Can't fopen " + PEER + " :"), std::string::npos) << a.out;
        EXPECT_NE(a.err.find("get_username_from:fopen:"), std::string::npos) << a.err;
    }
}

// A secrets file that cannot be read whole stops the save there, untouched:
// the reply names it, so the windows say so and keep the form's old values.
TEST_F(HostileFiles, SecretsFilesThatCannotBeReadWholeAreLeftAsTheyWere)
{
    for (const char *target : {PAP_SECRETS_FILE, CHAP_SECRETS_FILE}) {
        for (const auto &c : hostile_cases) {
            SCOPED_TRACE(std::string(target) + ": " + c.what);
            SetUp();
            plant(c.kind, target, "\"alice\" * \"planted\"\n");
            std::string before = describe(target);
            helper_process h;
            ASSERT_TRUE(ask_helper_now(h, load_profile_request{"isp"}).answer);
            asked a = ask_helper_now(h, save_form_request{"isp", "alice", "new pw", "", false});
            ASSERT_NO_FATAL_FAILURE(expect_save_stopped_at(a, target, before, std::string(target) + ": "));
            std::vector<std::string> entries = dir_entries("/etc/ppp");
            for (const auto &e : entries)
                EXPECT_EQ(e.find(".new"), std::string::npos) << "a copy left behind: " << e;
            unplant(target);
        }
    }
}

TEST_F(HostileFiles, APeerFileThatCannotBeReadWholeIsNotEdited)
{
    for (const auto &c : hostile_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        plant(c.kind, PEER, "user \"mallory\"\n");
        std::string before = describe(PEER);
        helper_process h;
        asked a = ask_helper_now(h, save_form_request{"isp", "bob", "pw", "", false});
        ASSERT_NO_FATAL_FAILURE(expect_save_stopped_at(a, PEER, before, "save_profile(): " + PEER + ": "));
        // The save stops at the peer file: the secrets stay as they were.
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"alice\" * \"secret\"\n");
        unplant(PEER);
    }
}

// Text that is not UTF-8, holds NULs, has a long last line without a line
// end: every byte of the other lines survives the rewrite.
TEST_F(HostileFiles, OddBytesInSecretsFilesAreKeptWhole)
{
    const std::string long_line = "# " + std::string(3 << 20, 'x');
    const std::string others = bytes("\"amy\" * \"a\0b\"\n") +
                               "\"b\xff\xfe\" * \"\xc3\x28\"\r\n" + long_line;
    for (const char *target : {PAP_SECRETS_FILE, CHAP_SECRETS_FILE})
        write_file(target, "\"alice\" * \"old\"\n" + others);
    helper_process h;
    ASSERT_TRUE(ask_helper_now(h, load_profile_request{"isp"}).answer);
    asked a = ask_helper_now(h, save_form_request{"isp", "alice", "new pw", "", false});
    ASSERT_TRUE(a.answer);
    EXPECT_LT(a.took, MOMENT);
    for (const char *target : {PAP_SECRETS_FILE, CHAP_SECRETS_FILE}) {
        SCOPED_TRACE(target);
        std::string after = read_file(target);
        EXPECT_TRUE(after == others + "\n\"alice\" * \"new pw\"\n") << after.substr(0, 80);
    }
}

TEST_F(HostileFiles, OddBytesInAPeerFileAreReadAndEditedAsBytes)
{
    write_file(PEER, bytes("plugin rp-pppoe.so eth0\n#\0\xff\nuser \"alice\""));
    helper_process h;
    asked loaded = ask_helper_now(h, load_profile_request{"isp"});
    EXPECT_EQ(load_seen(loaded), "readable alice stored");
    asked saved = ask_helper_now(h, save_form_request{"isp", "b\xc3\xa9", "pw", "", false});
    auto edited = reply_of_answer<save_form_reply>(saved);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->outcome, save_outcome::edited);
    EXPECT_EQ(read_file(PEER), bytes("plugin rp-pppoe.so eth0\n#\0\xff\nuser \"b\xc3\xa9\""));
}

} // namespace
