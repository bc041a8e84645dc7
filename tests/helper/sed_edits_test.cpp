// SPDX-License-Identifier: GPL-2.0-or-later
// The two sed edits, run by the real /bin/sed: deleting a user's secrets
// lines and changing a peer file's user line, with user names full of
// characters that sed would otherwise read as commands or patterns.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "helper/helper.h"
#include "support/profiles_helpers.h"
#include "support/support.h"

namespace {

// The last part of the path is the profile name the tests hand to save_profile, so its edits land
// in this file.
const char *const PEER = "/etc/ppp/peers/prop";

// Runs each sed test on a reset /etc/ppp under a UTF-8 locale. The check in TearDown applies to
// all tests of the fixture: an edit that changes LC_ALL in its own process, not just for the sed
// it starts, fails whichever test ran it.
class SedEdits : public testing::Test {
protected:
    void SetUp() override
    {
        reset_etc_ppp();
        // A user's UTF-8 locale, where sed's patterns skip invalid bytes.
        g_setenv("LC_ALL", "C.UTF-8", TRUE);
    }
    void TearDown() override
    {
        EXPECT_STREQ(g_getenv("LC_ALL"), "C.UTF-8") << "the dialer's own locale is left as it was";
        g_unsetenv("LC_ALL");
    }
};

// ---- what the rules say, written out independently of the product ----

std::optional<std::string> client_of(const std::string &line)
{
    // The client is what stands between the first two quotes, wherever they are: ` x "bob" server
    // "p"` gives bob and `""bob""` gives an empty client. A line with fewer than two quotes has
    // none.
    size_t first = line.find('"');
    if (first == std::string::npos)
        return std::nullopt;
    size_t second = line.find('"', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    return line.substr(first + 1, second - first - 1);
}

// Computes the expected file after a deletion. An empty optional differs from any string, so lines
// without a client are kept, even for an empty user name. Lines carry their own line end, so
// joining the kept ones gives back the exact text.
std::string after_deletion(const std::string &text, const std::string &user)
{
    std::string kept;
    for (const auto &line : text_lines(text))
        if (client_of(line) != user)
            kept += line;
    return kept;
}

bool first_word_is_user(const std::string &line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    // The blank after the word is part of the comparison, so `username "x"` and `user"x"` do not
    // count. compare stops at the end of a short line, so no length check is needed.
    return line.compare(start, 5, "user ") == 0 || line.compare(start, 5, "user\t") == 0;
}

// Computes the expected peer file. A line is edited when its first word is user, its last byte is
// a quote and that quote is not the only one; everything from the first quote on is then replaced.
// So `user "a" "b"` becomes `user "NAME"`, while `user "`, a trailing blank or a "\r" leaves the
// line as it was.
std::string after_user_edit(const std::string &text, const std::string &user)
{
    std::string out;
    for (const auto &line : text_lines(text)) {
        bool ended = !line.empty() && line.back() == '\n';
        std::string body = ended ? line.substr(0, line.size() - 1) : line;
        size_t first = body.find('"');
        // A body ending in a quote contains one, so first is a valid position wherever substr uses
        // it.
        bool edited = first_word_is_user(body) && !body.empty() && body.back() == '"' &&
                      first != body.size() - 1;
        out += edited ? body.substr(0, first) + "\"" + user + "\"" + (ended ? "\n" : "") : line;
    }
    return out;
}

// ---- fixtures ----

std::vector<std::string> utf8_chars(const std::string &text)
{
    // Splitting by character rather than byte keeps the decoys valid UTF-8: é is two bytes and
    // must be swapped or dropped as one. g_utf8_next_char trusts the lead byte, so the text has to
    // be valid UTF-8.
    std::vector<std::string> chars;
    for (const char *p = text.c_str(); *p;) {
        const char *next = g_utf8_next_char(p);
        chars.emplace_back(p, next);
        p = next;
    }
    return chars;
}

std::string joined(const std::vector<std::string> &chars)
{
    std::string text;
    for (const auto &c : chars)
        text += c;
    return text;
}

// Client fields that a name read as a pattern instead of literal text would
// match: one character swapped, dropped or doubled, a bracket group replaced
// by its first member.
std::vector<std::string> decoys_of(const std::string &name)
{
    // For the name a.c, swapping the second character gives aZc, which the pattern a.c would match
    // but the literal name does not. For a*, dropping the star gives a, again a match for the
    // pattern only.
    auto chars = utf8_chars(name);
    std::vector<std::string> decoys;
    for (size_t i = 0; i < chars.size(); ++i) {
        auto swapped = chars, dropped = chars, doubled = chars;
        // Z itself is swapped for Y, so the result always differs from the name.
        swapped[i] = chars[i] == "Z" ? "Y" : "Z";
        dropped.erase(dropped.begin() + i);
        doubled.insert(doubled.begin() + i, chars[i]);
        decoys.push_back(joined(swapped));
        decoys.push_back(joined(dropped));
        decoys.push_back(joined(doubled));
        if (chars[i] != "[")
            continue;
        // The search starts two past the bracket because a "]" directly after "[" is a member of
        // the group, not its end.
        for (size_t j = i + 2; j < chars.size(); ++j)
            if (chars[j] == "]") {
                auto picked = chars;
                // The later part is erased first, so index i still points at the bracket. For
                // [ab], removing "b]" leaves "[a", and removing the bracket leaves a.
                picked.erase(picked.begin() + i + 2, picked.begin() + j + 1);
                picked.erase(picked.begin() + i);
                decoys.push_back(joined(picked));
                break;
            }
    }
    return decoys;
}

// Builds a secrets file that mixes lines whose client is the name (plain, commented, indented,
// after a Latin-1 word) with near misses: the name as password, unquoted, with one quote, inside a
// longer client or after an invalid byte.
std::string deletion_fixture(const std::string &name, const std::string &other)
{
    std::string text = "# Secrets for authentication using PAP\n"
                       "\"" + name + "\" * \"pw\"\n"
                       "#\"" + name + "\" * \"old\"\n"
                       " x \"" + name + "\" server \"p\" 10.0.0.1\n"
                       "\"x" + name + "\" * \"a\"\n"
                       "\"" + name + "x\" * \"a\"\n"
                       "\"" + other + "\" * \"" + name + "\"\n"
                       "\n" +
                       name + " * unquoted\n"
                       "\"" + name + "\n"
                       "\"\"" + name + "\"\" * \"q\"\n"
                       "\xe9t\xe9 \"" + name + "\" * \"latin-1 before the client\"\n"
                       "\"\xff" + name + "\" * \"latin-1 inside\"\n";
    // Cutting a byte off a one-byte name would only leave an empty client.
    if (name.size() > 1) {
        text += "\"" + name.substr(1) + "\" * \"tail\"\n";
        text += "\"" + name.substr(0, name.size() - 1) + "\" * \"head\"\n";
    }
    for (const auto &decoy : decoys_of(name))
        text += "\"" + decoy + "\" * \"decoy\"\n";
    // The last line matches and has no line end, so deletion is also tried where the file just
    // stops.
    return text + "\"" + name + "\" * \"no line end\"";
}

// The old name fills the lines that may be edited and their near misses. The new name stands only
// in the pty line, which must stay, and in the line with trailing text, which is cut back to the
// name alone.
std::string peer_fixture(const std::string &old_name, const std::string &name)
{
    return "noipdefault\n"
           "user \"" + old_name + "\"\n"
           "  user \"" + old_name + "\"\n"
           "user\t\"" + old_name + "\"\n"
           "user \"" + old_name + "\" \n"
           "user \"" + old_name + "\"\r\n"
           "user " + old_name + "\n"
           "user \"a\" \"b\"\n"
           "#user \"" + old_name + "\"\n"
           "username \"" + old_name + "\"\n"
           "user\"" + old_name + "\"\n"
           "pty \"/usr/sbin/pppoe -I eth0 user " + name + "\"\n"
           "connect \"/usr/sbin/chat user \\\"" + old_name + "\\\"\"\n"
           "user \"\"\n"
           "user \"\xe9" + old_name + "\"\n"
           "user  \xe9\"" + old_name + "\xff\"\n"
           "user \"\n"
           "user \"" + name + "\" trailing \"x\"\n"
           "\n"
           "user \"" + old_name + "\"";
}

// Each name means something to sed or comes close to it: & and \1 in a replacement, / as
// delimiter, brackets and stars in a pattern. Taken as a command, "w /etc/ppp/x" would create a
// file, which the directory listing in the deletion test would show.
std::vector<std::string> notable_names()
{
    return {".", ".*", "a.c", "[ab]", "[", "]", "^a", "a$", "$", "\\", "\\n", "\\1", "a\\", "&", "a&b",
            "/", "a/b", "//", "\"", "a\"b", "*", "a*", " ", "a b", "\t", "é.*", "中文", "'", "%",
            "|", "\\(x\\)", "x\\{2\\}", "a+", "a?", "(", "#", ";d", "s/x/y/", "e", "w /etc/ppp/x"};
}

std::vector<std::string> generated_names(size_t count)
{
    // Quote, slash, backslash and ampersand are listed twice, so they are drawn twice as often as
    // the others.
    const std::vector<std::string> alphabet = {
        "\"", "\"", "/", "/", "\\", "\\", "&", "&", ".", "*", "[", "]", "^", "$", " ", "\t",
        "é", "ß", "中", "ü", "a", "b", "n", "1", "'", "+", "?", "(", ")", "{", "}", "|", "-", "#"};
    // The fixed seed repeats the same names on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20251217);
    // Length counts entries of the alphabet, not bytes, and starts at 1: the empty name has a test
    // of its own.
    std::uniform_int_distribution<size_t> length(1, 10), pick(0, alphabet.size() - 1);
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        std::string name;
        for (size_t n = length(random); n > 0; --n)
            name += alphabet[pick(random)];
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> all_names()
{
    auto names = notable_names();
    auto more = generated_names(250);
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

TEST_F(SedEdits, DeletionRemovesExactlyTheNamedUsersLines)
{
    auto names = all_names();
    size_t deleted_somewhere = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // The neighbour's name, wrapping round at the end of the list, serves as a client whose
        // password is the name under test.
        const std::string &name = names[i], &other = names[(i + 1) % names.size()];
        SCOPED_TRACE("user name [" + name + "]");
        std::string before = deletion_fixture(name, other);
        write_file(CHAP_SECRETS_FILE, before);
        remove_old_user(CHAP_SECRETS_FILE, name);
        std::string expected = after_deletion(before, name);
        EXPECT_EQ(read_file(CHAP_SECRETS_FILE), expected);
        deleted_somewhere += expected != before;
        EXPECT_EQ(dir_entries("/etc/ppp"), (std::vector<std::string>{"chap-secrets", "peers"}));
    }
    // Every name without a quote has lines to delete in its fixture.
    EXPECT_GT(deleted_somewhere, names.size() / 2);
}

TEST_F(SedEdits, UserLineEditWritesTheNameLiterally)
{
    auto names = all_names();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i], &old_name = names[(i + 7) % names.size()];
        SCOPED_TRACE("user name [" + name + "], old [" + old_name + "]");
        std::string before = peer_fixture(old_name, name);
        write_file(PEER, before);
        {
            // Keeps the printed sed command out of the test's own output.
            output_capture out(1);
            save_profile(name, "prop", "");
        }
        EXPECT_EQ(read_file(PEER), after_user_edit(before, name));
        EXPECT_EQ(dir_entries("/etc/ppp/peers"), std::vector<std::string>{"prop"});
    }
}

TEST_F(SedEdits, EditOfAnExistingPeerFileIsPrintedAndKeepsItsOwner)
{
    if (!machine_root())
        GTEST_SKIP() << "giving the peer file to another user takes the machine's root";
    write_file(PEER, "noauth\nuser \"old\"\npty \"pppoe user \\\"x\\\"\"\n");
    // Owner and group get different numbers, so mixing them up would show. sed -i puts a new file
    // in the old one's place, so ownership survives only if it is carried over.
    ASSERT_EQ(chown(PEER, 1234, 4321), 0);
    std::string printed;
    {
        output_capture out(1);
        // Unescaped in a sed replacement, & would insert the whole match and \1 a captured group.
        save_profile("new & \\1", "prop", "");
        printed = out.text();
    }
    EXPECT_EQ(read_file(PEER), "noauth\nuser \"new & \\1\"\npty \"pppoe user \\\"x\\\"\"\n");
    auto lines = text_lines(printed);
    ASSERT_EQ(lines.size(), 1u) << printed;
    EXPECT_TRUE(lines[0].starts_with("/bin/sed -i s")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" /etc/ppp/peers/prop\n")) << lines[0];
    // As text this is `new \& \\1`: the ampersand and the backslash each have a backslash in
    // front.
    EXPECT_NE(lines[0].find("new \\& \\\\1"), std::string::npos) << lines[0];
    struct stat st;
    ASSERT_EQ(stat(PEER, &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
}

TEST_F(SedEdits, DeletionWithoutNameOrFile)
{
    // The first line has an empty client, which an empty name would match if the deletion ran.
    const std::string text = "\"\" * \"empty client\"\n\"bob\" * \"b\"\n";
    write_file(CHAP_SECRETS_FILE, text);
    // sed -i replaces the file even when no line changes, so the inode reveals a run that the text
    // alone would not.
    ino_t inode = inode_of(CHAP_SECRETS_FILE);
    remove_old_user(CHAP_SECRETS_FILE, "");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), text);
    EXPECT_EQ(inode_of(CHAP_SECRETS_FILE), inode) << "no edit may run for an empty name";

    remove_old_user(PAP_SECRETS_FILE, "bob");
    EXPECT_FALSE(file_exists(PAP_SECRETS_FILE));
    EXPECT_EQ(dir_entries("/etc/ppp"), (std::vector<std::string>{"chap-secrets", "peers"}));
}

} // namespace
