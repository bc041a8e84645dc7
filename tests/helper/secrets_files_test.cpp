// SPDX-License-Identifier: GPL-2.0-or-later
// The secrets lines, the password lookup and the rewrite of a secrets file,
// run on the sandbox's own /etc/ppp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "helper/helper.h"
#include "support/profiles_helpers.h"
#include "support/support.h"

namespace {

// Each test starts from a freshly reset /etc/ppp. The listings below show what the reset leaves: a
// "peers" entry and no pap-secrets, so a test that needs the file writes it itself.
class SecretsFiles : public testing::Test {
protected:
    void SetUp() override { reset_etc_ppp(); }
};

// One lookup: the whole text of pap-secrets, the user asked for and the expected answer. An empty
// password and no value are different answers: "" means the file was read but gave no password for
// the user, while nullopt stands for a null user or a file that could not be opened.
struct lookup_case {
    const char *name;
    std::string pap;
    const char *user;
    std::optional<std::string> password;
};

TEST_F(SecretsFiles, PasswordLookupFollowsTheLineRules)
{
    // Longer than a 4096-byte buffer, so a lookup that read lines in pieces of that size would
    // answer a cut password.
    const std::string long_password(5000, 'p');
    // The expected values follow from cutting a line at its quotes: the text between the first two
    // is the client, the text after the third is the secret. For "bob" "server" "pw" that gives
    // the client bob and the secret server. In "bob * "x" the client is `bob * `, which is not
    // bob, so the answer is "". Client names must match whole and in case.
    const lookup_case cases[] = {
        {"plain", "\"bob\" * \"secret\"\n", "bob", "secret"},
        {"last matching line wins", "\"bob\" * \"one\"\n\"amy\" * \"x\"\n\"bob\" * \"two\"\n", "bob", "two"},
        {"blanks kept", "\"bob\" * \"a b  c\"\n", "bob", "a b  c"},
        {"unquoted password gives none", "\"bob\" * secret\n", "bob", ""},
        {"later line without secret keeps the earlier", "\"bob\" * \"one\"\n\"bob\" * two\n", "bob", "one"},
        {"open secret runs to the line end", "\"bob\" * \"open\n", "bob", "open\n"},
        {"commented line counts", "# \"bob\" * \"old\"\n", "bob", "old"},
        {"client containing the name", "\"bobby\" * \"x\"\n", "bob", ""},
        {"client contained in the name", "\"bo\" * \"x\"\n", "bob", ""},
        {"case matters", "\"Bob\" * \"x\"\n", "bob", ""},
        {"empty lines skipped", "\n\n\"bob\" * \"s\"\n\n", "bob", "s"},
        {"no line end at the end", "\"bob\" * \"s\"", "bob", "s"},
        {"long password whole", "\"bob\" * \"" + long_password + "\"\n", "bob", long_password},
        {"one quote is no client", "\"bob * \"x\"\n", "bob", ""},
        {"unquoted server with address", "\"bob\" server \"pw\" 10.0.0.1\n", "bob", "pw"},
        {"pieces are counted by quotes only", "\"bob\" \"server\" \"pw\"\n", "bob", "server"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(PAP_SECRETS_FILE, c.pap);
        std::optional<std::string> found;
        // Filled inside the block, because both captures end with it and their text must be copied
        // out first.
        std::string printed;
        {
            output_capture out(1), err(2);
            found = get_passwd_of(c.user);
            printed = out.text() + err.text();
        }
        EXPECT_EQ(found, c.password);
        EXPECT_EQ(printed, "") << "the password must never be printed";
    }
}

TEST_F(SecretsFiles, PasswordLookupWithoutUserOrFile)
{
    {
        // The null user is reported on standard output, the missing file further down on standard
        // error, so each half captures a different descriptor.
        output_capture out(1);
        EXPECT_EQ(get_passwd_of(nullptr), std::nullopt);
        EXPECT_EQ(out.text(), "username is NULL !\n");
    }
    output_capture err(2);
    // No test step has written pap-secrets since the reset, so the open fails and the lookup has
    // no value instead of "".
    EXPECT_EQ(get_passwd_of("bob"), std::nullopt);
    EXPECT_EQ(err.text(), "get_passwd_of:No such file or directory .\n");
}

// One rewrite: the file's text before, the user and password to store, and the exact text expected
// after.
struct rewrite_case {
    const char *name;
    std::optional<std::string> before;   // none: no file
    std::string user, password;
    std::string after;
};

TEST_F(SecretsFiles, RewriteReplacesAppendsAndDropsEmptyLines)
{
    // Both sizes together make a line of over 7000 bytes, which must reach the file uncut.
    const std::string big_user(3000, 'u'), big_password(4000, 'w');
    const rewrite_case cases[] = {
        {"missing file holds the line alone", std::nullopt, "bob", "pw", "\"bob\" * \"pw\"\n"},
        {"empty file", "", "bob", "pw", "\"bob\" * \"pw\"\n"},
        {"replaced where it stands, comments and others kept",
         "# Secrets for PAP\n\"amy\" * \"a\"\n\n\"bob\" * \"old\" 10.0.0.1\n\"cy\" * \"c\"\n",
         "bob", "new pw",
         "# Secrets for PAP\n\"amy\" * \"a\"\n\"bob\" * \"new pw\"\n\"cy\" * \"c\"\n"},
        {"every matching line replaced, commented one too",
         "#\"bob\" * \"x\"\n\"amy\" * \"a\"\n\"bob\" * \"y\"\n", "bob", "z",
         "\"bob\" * \"z\"\n\"amy\" * \"a\"\n\"bob\" * \"z\"\n"},
        {"no match appends; lines without quotes copied",
         "plain line\n\n\n\"bobby\" * \"b\"\n\"bo\" * \"b\"\n", "bob", "pw",
         "plain line\n\"bobby\" * \"b\"\n\"bo\" * \"b\"\n\"bob\" * \"pw\"\n"},
        {"one-byte last line dropped, two-byte line kept", "x\n\"amy\" * \"a\"\ny", "bob", "pw",
         "x\n\"amy\" * \"a\"\n\"bob\" * \"pw\"\n"},
        {"last line without line end keeps its own line", "\"amy\" * \"a\"", "bob", "pw",
         "\"amy\" * \"a\"\n\"bob\" * \"pw\"\n"},
        {"long names and passwords whole", "\"amy\" * \"a\"\n", big_user, big_password,
         "\"amy\" * \"a\"\n\"" + big_user + "\" * \"" + big_password + "\"\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its file behind, and the case without a file needs it gone.
        unlink(PAP_SECRETS_FILE);
        if (c.before)
            write_file(PAP_SECRETS_FILE, *c.before);
        write_password_file(c.user, c.password, PAP_SECRETS_FILE);
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), c.after);
        EXPECT_EQ(mode_of(PAP_SECRETS_FILE), "600");
        // Listing the whole directory shows that no temporary file outlives the rewrite.
        EXPECT_EQ(dir_entries("/etc/ppp"), (std::vector<std::string>{"pap-secrets", "peers"}));
    }
    // The rewrite asks for its own mode: the process's mask stays as it was
    // set once at start.
    mode_t mask = umask(0);
    // umask can only be read by setting it, so the value just fetched is put back at once.
    umask(mask);
    EXPECT_EQ(mask, 022u);
}

TEST_F(SecretsFiles, RewriteGivesTheFileANewIdentity)
{
    write_file(PAP_SECRETS_FILE, "\"amy\" * \"a\"\n");
    // Wider than the mode expected at the end, so a rewrite that copied the old file's permissions
    // would fail the test.
    chmod(PAP_SECRETS_FILE, 0644);
    // The second hard link keeps the old inode reachable after the target is replaced. It also
    // keeps the inode number in use, so the new file cannot be given the same one and the
    // comparison below means something.
    ASSERT_EQ(link(PAP_SECRETS_FILE, "/etc/ppp/old-pap"), 0);
    write_password_file("bob", "pw", PAP_SECRETS_FILE);
    // The old file was never rewritten in place: a reader holding it sees it whole.
    EXPECT_EQ(read_file("/etc/ppp/old-pap"), "\"amy\" * \"a\"\n");
    EXPECT_NE(inode_of(PAP_SECRETS_FILE), inode_of("/etc/ppp/old-pap"));
    EXPECT_EQ(mode_of(PAP_SECRETS_FILE), "600");
}

// Whatever stands beside the target under the name a crashed rewrite would
// have left (the old fixed ".NAME.new-PID"), the rewrite goes through under
// a name of its own and leaves the planted entry as it was.
TEST_F(SecretsFiles, EntriesLeftBesideTheTargetNeverBlockTheRewrite)
{
    const std::string before = "\"amy\" * \"a\"\n\"bob\" * \"old\"\n";
    // The rewrite runs in this same process, so getpid() here gives the very name that a scheme
    // built on the process id would choose.
    const std::string planted_at = "/etc/ppp/.pap-secrets.new-" + std::to_string(getpid());
    // Lying in the same directory keeps the new file on the target's file system, which rename
    // needs to replace the target in one step.
    EXPECT_EQ(secrets_temp_template(PAP_SECRETS_FILE), "/etc/ppp/.pap-secrets.new-XXXXXX")
        << "the new file must lie beside the target";
    // The plant functions return void because ASSERT_EQ leaves its function with a plain return.
    struct planted { const char *name; std::function<void()> plant; };
    const planted cases[] = {
        {"symbolic link to another file", [&] { ASSERT_EQ(symlink("/etc/ppp/victim", planted_at.c_str()), 0); }},
        {"dangling symbolic link", [&] { ASSERT_EQ(symlink("/etc/ppp/nowhere", planted_at.c_str()), 0); }},
        {"file left by a crash", [&] { write_file(planted_at, "\"bob\" * \"half"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        reset_etc_ppp();
        write_file(PAP_SECRETS_FILE, before);
        write_file("/etc/ppp/victim", "victim\n");
        c.plant();
        // Text and inode are taken before the rewrite, so the checks after it compare with the
        // entry as it was planted.
        std::string planted_text = read_file(planted_at);
        ino_t planted_inode = inode_of(planted_at);
        output_capture err(2);
        EXPECT_TRUE(write_password_file("bob", "new", PAP_SECRETS_FILE).ok());
        EXPECT_EQ(err.text(), "");
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"amy\" * \"a\"\n\"bob\" * \"new\"\n");
        EXPECT_EQ(mode_of(PAP_SECRETS_FILE), "600");
        // A rewrite that opened the planted link would have changed the victim's text, or created
        // "nowhere" through the dangling link.
        EXPECT_EQ(read_file("/etc/ppp/victim"), "victim\n");
        EXPECT_FALSE(file_exists("/etc/ppp/nowhere"));
        EXPECT_EQ(inode_of(planted_at), planted_inode) << "what was there is not ours to remove";
        EXPECT_EQ(read_file(planted_at), planted_text);
        // Nothing of the rewrite itself is left beside the target.
        EXPECT_EQ(dir_entries("/etc/ppp"),
                  (std::vector<std::string>{std::string(planted_at, strlen("/etc/ppp/")), "pap-secrets",
                                            "peers", "victim"}));
    }
}

TEST_F(SecretsFiles, TargetThatCannotBeReadIsUntouched)
{
    // As root every mode bit is ignored: a directory and a FIFO cannot be read
    // as a secrets file whatever the permissions say.
    struct target_case { const char *name; std::function<void()> make; };
    // Opening a FIFO for reading normally blocks until a writer comes, so a rewrite that simply
    // waited for one would hang in the second case.
    const target_case cases[] = {
        {"directory", [] { ASSERT_EQ(mkdir(PAP_SECRETS_FILE, 0700), 0);
                           write_file(std::string(PAP_SECRETS_FILE) + "/inside", "x\n"); }},
        {"FIFO without writer", [] { ASSERT_EQ(mkfifo(PAP_SECRETS_FILE, 0600), 0); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the directory or FIFO that the previous case put in the target's place.
        reset_etc_ppp();
        c.make();
        struct stat before;
        ASSERT_EQ(lstat(PAP_SECRETS_FILE, &before), 0);
        write_result result = write_password_file("bob", "pw", PAP_SECRETS_FILE);
        EXPECT_EQ(result.path, PAP_SECRETS_FILE) << "the failure names the file";
        EXPECT_FALSE(unsaved_text(result.reason).empty());
        struct stat after;
        ASSERT_EQ(lstat(PAP_SECRETS_FILE, &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // st_mode holds the file type as well as the permissions, so this also shows that the
        // directory or FIFO was not exchanged for a regular file.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(dir_entries("/etc/ppp"), (std::vector<std::string>{"pap-secrets", "peers"}));
        // Only the directory has contents to compare; reading the FIFO here could block.
        if (S_ISDIR(after.st_mode)) {
            EXPECT_EQ(dir_entries(PAP_SECRETS_FILE), std::vector<std::string>{"inside"});
            EXPECT_EQ(read_file(std::string(PAP_SECRETS_FILE) + "/inside"), "x\n");
        }
    }
}

// Fills a file system to its last byte: big writes first, then single bytes.
void fill_up(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string chunk(65536, 'f');
    // Each size is repeated until a write falls short or fails, then the next smaller one fills
    // what is left. The single bytes at the end take up the rest of the last block.
    for (size_t size : {chunk.size(), size_t(4096), size_t(1)})
        while (write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
        }
    // Proves the disk is really full, since the caller's checks mean nothing if a byte still fits.
    EXPECT_EQ(write(fd, "f", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
}

TEST_F(SecretsFiles, FullDiskKeepsTheOldSecrets)
{
    std::string big;
    // The 300 lines come to 7580 bytes, from 22 bytes for user7 up to 26 for user299.
    for (int i = 0; i < 300; ++i)
        big += "\"user" + std::to_string(i) + "\" * \"password" + std::to_string(i) + "\"\n";
    // A big file fails while it is copied, a small one only when it is flushed.
    for (const std::string &before : {big, std::string("\"user7\" * \"old\"\n")}) {
        SCOPED_TRACE(before.size());
        // A tmpfs of 64k mounted over /etc/ppp can be filled without touching any other file
        // system. It hides the sandbox's own directory, which is why "peers" is missing from the
        // listing below.
        ASSERT_EQ(mount("tiny", "/etc/ppp", "tmpfs", 0, "size=64k,mode=755"), 0) << strerror(errno);
        write_file(PAP_SECRETS_FILE, before);
        ASSERT_EQ(read_file(PAP_SECRETS_FILE), before);
        fill_up("/etc/ppp/filler");
        ino_t inode = inode_of(PAP_SECRETS_FILE);

        // user7 has a line in both files, so it goes through replacement; someone has none and
        // goes through appending. Both must fail without loss.
        for (const char *user : {"user7", "someone"}) {
            SCOPED_TRACE(user);
            output_capture err(2);
            write_password_file(user, "changed", PAP_SECRETS_FILE);
            EXPECT_NE(err.text().find("No space left on device"), std::string::npos) << err.text();
            EXPECT_NE(err.text().find("left as it was"), std::string::npos);
            EXPECT_EQ(read_file(PAP_SECRETS_FILE), before);
            // The same inode shows that the old file was left in place, not replaced by an equal
            // copy.
            EXPECT_EQ(inode_of(PAP_SECRETS_FILE), inode);
            EXPECT_EQ(dir_entries("/etc/ppp"), (std::vector<std::string>{"filler", "pap-secrets"}));
        }
        // With room again the same rewrite goes through.
        unlink("/etc/ppp/filler");
        // A user without a line is used here, so the expected text is simply the old text plus one
        // line.
        write_password_file("someone", "changed", PAP_SECRETS_FILE);
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), before + "\"someone\" * \"changed\"\n");
        // The mount has to go before the next round mounts its own and before other tests use the
        // sandbox's /etc/ppp.
        ASSERT_EQ(umount("/etc/ppp"), 0);
    }
}

} // namespace
