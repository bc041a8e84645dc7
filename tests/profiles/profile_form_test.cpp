// SPDX-License-Identifier: GPL-2.0-or-later
// The profile chooser and the form with real GTK widgets: listing, loading,
// saving and deleting peer profiles, and saving the form into the secrets
// files, all on the sandbox's own /etc/ppp.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "client/client.h"
#include "client/settings.h"
#include "profiles/profiles.h"
#include "support/debian_dsl_provider.h"
#include "support/profiles_form.h"
#include "support/profiles_helpers.h"
#include "helper/helper.h"
#include "support/support.h"
#include "client/client.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// ---- listing ----

TEST_F(ProfileForm, ListsRegularFilesInDirectoryOrderAndLoadsTheLast)
{
    // Each peer has a user of its own and a password ending in " pw", so the form's user tells
    // which profile was loaded, and one search for " pw" covers the passwords of all six. The
    // names are created out of alphabetical order, which helps to show up a chooser that sorts.
    for (const char *name : {"b-prof", "a-prof", "zz", "c", "dsl-provider", "p.q_r"}) {
        peer_with_user(name, std::string(name) + "-user");
        write_file(PAP_SECRETS_FILE,
                   read_file(PAP_SECRETS_FILE) + "\"" + name + "-user\" * \"" + name + " pw\"\n");
    }
    // Three entries that must get no row. The link points at a regular file, so a check that
    // followed links would list it as a seventh profile.
    g_mkdir((PEERS + "sub").c_str(), 0755);
    ASSERT_EQ(symlink("a-prof", (PEERS + "link").c_str()), 0);
    ASSERT_EQ(mkfifo((PEERS + "fifo").c_str(), 0600), 0);

    // The expected rows come from a readdir() pass made here, because directory order belongs to
    // the file system and cannot be written down in advance. lstat() looks at the link itself, so
    // the link drops out along with the directory and the FIFO.
    std::vector<std::string> expected;
    DIR *dir = opendir(PEERS.c_str());
    while (struct dirent *e = readdir(dir)) {
        struct stat st;
        if (lstat((PEERS + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            expected.push_back(e->d_name);
    }
    closedir(dir);
    // Stops the test here when the count is off. back() on an empty vector would be undefined, and
    // the row number checked below assumes six entries.
    ASSERT_EQ(expected.size(), 6u);
    const std::string last = expected.back();

    auto p = capture([] { list_profiles(profile_combo); });
    EXPECT_EQ(rows(), expected);
    // Rows count from 0, so the last of six is row 5. The chooser makes that row active and the
    // form is filled from it.
    EXPECT_EQ(active_row(), 5);
    EXPECT_EQ(form_user(), last + "-user");
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().username, last + "-user");
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().adslname, last);
    // The whole of stdout is compared, so an additional line fails too. The middle line comes from
    // reading the peer's user option.
    EXPECT_EQ(p.out, "load_active_pro()->Default file :/etc/ppp/peers/" + last + " .\n"
                     "user \"" + last + "-user\"\n"
                     "I'm OK in load_pro_active .\n");
    // EXPECT_EQ lets the test go on after a failure, so a leaked password is reported here on its
    // own even when the wording above has changed.
    EXPECT_EQ(p.out.find(" pw"), std::string::npos);
}

// With nothing to list there is no last row to load, so the chooser has no active row (-1 in GTK)
// and both entries stay empty.
TEST_F(ProfileForm, NothingListedWithOnlyDirectoriesAndLinks)
{
    // The name climbs out of the peers directory, so the file is /etc/ppp/elsewhere. That gives
    // the link below a real regular file as its target: it is skipped for being a link, not for
    // dangling.
    peer_with_user("../elsewhere", "x");
    g_mkdir((PEERS + "sub").c_str(), 0755);
    ASSERT_EQ(symlink("/etc/ppp/elsewhere", (PEERS + "link").c_str()), 0);
    capture([] { list_profiles(profile_combo); });
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(active_row(), -1);
    EXPECT_EQ(form_user(), "");
    EXPECT_EQ(form_password(), "");
}

// The listing calls exit(1) when the peers directory cannot be opened, so it has to run in a child
// process, which EXPECT_EXIT provides.
TEST_F(ProfileForm, UnreadablePeersDirectoryEndsTheProgram)
{
    // Moved aside before the child starts, so the child's opendir() fails with ENOENT, whose text
    // ends the message compared below.
    ASSERT_EQ(rename("/etc/ppp/peers", "/etc/ppp/peers.away"), 0);
    // stdout is redirected inside the child, which leaves the test's own stdout alone. exit()
    // flushes the stream, so the message is in the file when the parent reads it. Should
    // list_profiles() return, the child does not exit with code 1 there and the check fails.
    EXPECT_EXIT(
        {
            FILE *out = freopen("/tmp/opendir.out", "w", stdout);
            list_profiles(profile_combo);
            fclose(out);
        },
        testing::ExitedWithCode(1), "");
    // The directory goes back before the output is compared, so a wrong message does not leave the
    // sandbox without it.
    ASSERT_EQ(rename("/etc/ppp/peers.away", "/etc/ppp/peers"), 0);
    EXPECT_EQ(read_file("/tmp/opendir.out"), "Can't opendir /etc/ppp/peers : No such file or directory .\n");
}

// ---- reading a peer file ----

struct user_line_case {
    // The label SCOPED_TRACE prints with a failure, to tell which row of the table it belongs to.
    // In the user field, nullopt stands for a peer that names no user.
    const char *what;
    std::string peer;
    std::optional<std::string> user;
};

// The user pppd logs in as: its option reader's words, the last user
// option's argument. "ERROR!" is the form's for a peer that names none.
TEST_F(ProfileForm, UserLineRules)
{
    // Long enough to show up a reader that takes lines into a small fixed buffer and cuts the
    // name.
    const std::string long_name(2000, 'n');
    // The file is a run of words, and line ends separate words just as blanks do. In "name
    // user\nremotename user" both "user" words are values of the option before them, so no user is
    // named. In user "a"'b'c no blank parts the three pieces, so they make one word, abc. A last
    // "user" without an argument sets nothing, and the earlier "a" stands.
    const user_line_case cases[] = {
        {"quoted", "noauth\nuser \"bob\"\npersist\n", "bob"},
        {"unquoted", "user bob\n", "bob"},
        {"Debian's stock dsl-provider names none", debian_dsl_provider, std::nullopt},
        {"Debian's dsl-provider after a save", debian_dsl_provider + "user \"alice\"\n", "alice"},
        {"Debian's dsl-provider with its user option uncommented",
         [] {
             // Should the stock text stop holding this exact commented line, find() gives npos and
             // replace() throws std::out_of_range, so the case cannot quietly test an unchanged
             // file.
             std::string peer = debian_dsl_provider;
             const std::string commented = "#user myusername@myprovider.net\n";
             peer.replace(peer.find(commented), commented.size(), "user \"alice\"\n");
             return peer;
         }(),
         "alice"},
        {"a comment without quotes comes first", "# put the user name here\nuser \"bob\"\n", "bob"},
        {"a quoted comment names no user", "#user \"old\"\nuser \"bob\"\n", "bob"},
        {"a commented user option only", "  # user \"old\"\n", std::nullopt},
        {"a comment after the option", "user \"bob\" # the account's name\n", "bob"},
        {"a # inside a word is no comment", "user bob#1\n", "bob#1"},
        {"the last user option counts", "user \"a\"\nnoauth\nuser b\n", "b"},
        {"a user option with no argument gives none", "user \"a\"\nuser\n", "a"},
        {"quotes group blanks", "user \"a b\"\n", "a b"},
        {"single quotes", "user 'a \"b\"'\n", "a \"b\""},
        {"a backslash keeps the next character", "user a\\ b\\\"c\n", "a b\"c"},
        {"an escaped quote inside quotes", "user \"a\\\"b\"\n", "a\"b"},
        {"quoted words join", "user \"a\"'b'c\n", "abc"},
        {"the option spans lines", "user\n  \"bob\"\n", "bob"},
        {"another option's argument named user", "name user\nremotename user\n", std::nullopt},
        {"a user named like an option", "user noauth\npersist\n", "noauth"},
        {"a pty command naming user", "pty \"pppoe -U\" username\n", std::nullopt},
        {"options that only contain user", "usepeerdns\n", std::nullopt},
        {"no user option", "noauth\npersist\n", std::nullopt},
        {"long name whole", "user \"" + long_name + "\"\n", long_name},
    };
    // Each text is read twice: directly by get_username_from(), then through the chooser and
    // load_active_pro(), so the reader and the form are held to the same answer.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(PEERS + "p", c.peer);
        std::optional<std::string> user;
        auto p = capture([&] { user = get_username_from(PEERS + "p"); });
        EXPECT_EQ(user, c.user);
        // A name found is printed in escaped form, so one holding quotes, such as a "b", differs
        // on stdout from the value returned. A peer without a user option gets a line naming its
        // file instead.
        EXPECT_EQ(p.out, c.user ? "user \"" + escaped_name(*c.user) + "\"\n"
                                : "get_username_from: " + PEERS + "p has no user option .\n");
        // The form shows what the helper loaded.
        type_profile("p");
        p = capture([] { load_active_pro(profile_combo); });
        EXPECT_EQ(form_user(), c.user.value_or("ERROR!"));
    }
    // Starts as a value, so the nullopt checked below must come from the call.
    std::optional<std::string> user = "x";
    auto p = capture([&] { user = get_username_from(PEERS + "missing"); });
    EXPECT_EQ(user, std::nullopt);
    // A file that cannot be opened also gives nullopt, but it is told apart by this line on
    // stderr. A readable file without a user option reports on stdout.
    EXPECT_EQ(p.err, "get_username_from:fopen:No such file or directory .\n");
}

// A good profile is loaded first, so that the failed load after it has a user, a placeholder and a
// profile name to clear or to keep.
TEST_F(ProfileForm, LoadingAMissingProfileEmptiesTheForm)
{
    peer_with_user("home", "bob");
    write_file(PAP_SECRETS_FILE, "\"bob\" * \"a b  c \"\n");
    type_profile("home");
    auto p = capture([] { load_active_pro(profile_combo); });
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().adslname, "home");

    type_profile("nope");
    p = capture([] { load_active_pro(profile_combo); });
    EXPECT_EQ(p.out, "load_active_pro()->Default file :/etc/ppp/peers/nope .\n"
                     "Can't fopen /etc/ppp/peers/nope :No such file or directory\n"
                     "I'm OK in load_pro_active .\n");
    EXPECT_EQ(p.err, "get_username_from:fopen:No such file or directory .\n");
    // The failed load clears the stored user name together with the entries but keeps the profile
    // name, which still says "home", the last profile that did load.
    EXPECT_EQ(last_stored_to_set().adslname, "home");
    EXPECT_EQ(form_user(), "");
    EXPECT_EQ(form_password(), "");
    EXPECT_EQ(last_stored_to_set().username, "");
}

// The windows learn whether a password is stored, never the password: the
// helper's answer holds none, and the entry shows the placeholder in its
// place (or nothing when no password is stored).
TEST_F(ProfileForm, AStoredPasswordIsShownAsThePlaceholderOnly)
{
    // A distinctive text, so that finding it anywhere in the output can mean nothing but a leak.
    const std::string secret = "s3cret-stored";
    struct stored_case {
        const char *what;
        std::optional<std::string> pap, chap;   // none: no such file
        // Decides both what the entry must show, the placeholder or nothing, and what the helper's
        // reply must say.
        bool stored;
    };
    // In the empty password case the CHAP file does hold a password for bob, yet none counts as
    // stored: the user's empty entry in the PAP file settles it.
    const stored_case cases[] = {
        {"in both secrets files", "\"bob\" * \"" + secret + "\"\n",
         "\"bob\" * \"" + secret + "\"\n", true},
        {"a later line of the user's", "\"bob\" * \"old\"\n\"bob\" * \"" + secret + "\"\n",
         std::nullopt, true},
        {"a password beginning with @, stored before such were refused",
         "\"bob\" * \"@" + secret + "\"\n", std::nullopt, true},
        {"only another user's line", "\"amy\" * \"" + secret + "\"\n",
         "\"amy\" * \"" + secret + "\"\n", false},
        {"an empty password", "\"bob\" * \"\"\n", "\"bob\" * \"" + secret + "\"\n", false},
        {"no secrets files", std::nullopt, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // gtest calls SetUp() once per test, so the loop calls it for each case. The cases with an
        // absent file depend on the files of the case before being gone.
        SetUp();
        peer_with_user("home", "bob");
        if (c.pap)
            write_file(PAP_SECRETS_FILE, *c.pap);
        if (c.chap)
            write_file(CHAP_SECRETS_FILE, *c.chap);
        // Planted so that an empty entry afterwards proves the load cleared it, not that it had
        // never been filled.
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "stale");
        helper_result<load_profile_reply> loaded;
        auto p = capture([&] {
            type_profile("home");
            load_active_pro(profile_combo);
            // The helper is asked directly as well, inside the same capture, so the search for the
            // password below covers the output of both ways.
            loaded = helper_load_profile("home");
        });
        const std::string shown = c.stored ? PASSWORD_PLACEHOLDER : "";
        EXPECT_EQ(form_user(), "bob");
        EXPECT_EQ(form_password(), shown);
        EXPECT_EQ(last_stored_to_set().passwd, shown);
        EXPECT_EQ(last_stored_to_set().adslname, "home");
        // Fatal on failure, because the reply is dereferenced in the lines that follow.
        ASSERT_TRUE(loaded.done());
        EXPECT_TRUE(loaded.reply->readable);
        EXPECT_EQ(loaded.reply->user, "bob");
        EXPECT_EQ(loaded.reply->password_stored, c.stored);
        // The answer hands over no open descriptors either, so the secrets files cannot reach the
        // windows that way.
        EXPECT_TRUE(loaded.fds.empty());
        // The search also catches the case stored with a leading @, since the secret is a part of
        // that longer password.
        EXPECT_EQ((p.out + p.err).find(secret), std::string::npos) << p.out << p.err;
    }
}

TEST_F(ProfileForm, UnquotedUserAndMissingSecretsFile)
{
    write_file(PEERS + "home", "user bob\n");
    type_profile("home");
    auto p = capture([] { load_active_pro(profile_combo); });
    EXPECT_EQ(form_user(), "bob");
    EXPECT_EQ(form_password(), "");
    // A missing secrets file leaves the password entry empty and is reported once; the exact
    // comparison would fail on a second report.
    EXPECT_EQ(p.err, "get_passwd_of:No such file or directory .\n");
}

// A peer naming no user reads as "ERROR!", and no secrets are looked up
// for that word: a user really named so keeps his password to himself.
TEST_F(ProfileForm, APeerWithoutAUserOptionReadsAsError)
{
    write_file(PEERS + "home", debian_dsl_provider);
    // An entry for the very word the form shows. If the word were looked up as a user, the
    // password entry would show the placeholder instead of staying empty.
    write_file(PAP_SECRETS_FILE, "\"ERROR!\" * \"secret\"\n");
    type_profile("home");
    auto p = capture([] { load_active_pro(profile_combo); });
    EXPECT_EQ(form_user(), "ERROR!");
    EXPECT_EQ(form_password(), "");
    // A peer without a user option still counts as loaded and becomes the current profile, unlike
    // a file that is missing.
    EXPECT_EQ(last_stored_to_set().adslname, "home");
}

// ---- saving a peer file ----

// The plugin as the machine's pppd names it (tests/helper/pppoe_plugin_test
// shows the rule).
std::string ten_lines(const std::string &user, const std::string &iface)
{
    // The user goes between the quotes as it is, so callers must pass a name without quotes or
    // backslashes for the text to match a saved file.
    return "noipdefault\ndefaultroute\nreplacedefaultroute\nhide-password\nnoauth\npersist\n"
           "plugin " + pppoe_plugin_name() + " " + iface + "\nusepeerdns\nuser \"" + user + "\"\n"
           "logfile /var/log/corvane/pppd.log\n";
}

// The same as older versions of the dialer wrote it.
std::string old_ten_lines(const std::string &user, const std::string &iface)
{
    // rfind() takes the last "logfile ", which starts the closing line, and npos as the length
    // replaces from there to the end of the text.
    std::string text = ten_lines(user, iface);
    return text.replace(text.rfind("logfile "), std::string::npos, "logfile /tmp/.pppd.log.file\n");
}

TEST_F(ProfileForm, NewPeerFileHasTheTenLines)
{
    peer_with_user("a", "amy");
    capture([] { list_profiles(profile_combo); });
    // The mask belongs to the whole process and is set here so that the mode checked below does
    // not hang on the one the test was started with.
    umask(022);
    std::string iface;
    // save_profile() is given an empty interface below and then falls back on this same choice, so
    // the expected plugin line is built from it.
    capture([&] { iface = ethernet_iface(); });
    ASSERT_FALSE(iface.empty());
    // Starts at the opposite of what is expected, so "created" has to come from the call.
    save_outcome outcome = save_outcome::failed;
    auto p = capture([&] { outcome = save_profile("bob smith", "newprof", ""); });
    EXPECT_EQ(outcome, save_outcome::created);
    EXPECT_EQ(p.out.find("sed"), std::string::npos) << "a new profile is written, not edited";
    EXPECT_EQ(read_file(PEERS + "newprof"), ten_lines("bob smith", iface));
    struct stat st;
    ASSERT_EQ(stat((PEERS + "newprof").c_str(), &st), 0);
    struct group *dip = getgrnam("dip");
    ASSERT_NE(dip, nullptr) << "the machine's /etc/group has a dip group";
    EXPECT_EQ(st.st_uid, 0u);
    // The group is looked up by name because its number may differ between machines.
    EXPECT_EQ(st.st_gid, dip->gr_gid);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(rows(), (std::vector<std::string>{"a"})) << "the form appends the row, not the file work";
    EXPECT_EQ(active_row(), 0);
    EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(chooser_entry())), std::string("a"));
}

// Two ways for creation to fail: the name is taken by a link whose target does not exist, and the
// peers directory itself is gone.
TEST_F(ProfileForm, NewPeerFileThatCannotBeCreated)
{
    // A dangling link must not lead the new file elsewhere.
    ASSERT_EQ(symlink("/etc/ppp/elsewhere", (PEERS + "evil").c_str()), 0);
    save_outcome outcome = save_outcome::created;
    auto p = capture([&] { outcome = save_profile("bob", "evil", ""); });
    EXPECT_EQ(outcome, save_outcome::failed);
    EXPECT_NE(p.out.find("Can't fopen /etc/ppp/peers/evil .\n"), std::string::npos);
    // A plain open for writing follows a dangling link and creates its target, so the absence of
    // this file shows that the link was not followed.
    EXPECT_FALSE(file_exists("/etc/ppp/elsewhere"));
    EXPECT_EQ(rows(), std::vector<std::string>{});

    // The link has to go first, because a directory can be removed only when it is empty.
    unlink((PEERS + "evil").c_str());
    g_rmdir("/etc/ppp/peers");
    p = capture([] { save_profile("bob", "home", ""); });
    // Both messages are compared to the letter, the number in the second one included, so
    // rewording either of them means changing this text too.
    EXPECT_EQ(p.out, "Can't fopen /etc/ppp/peers/home .\n"
                     "line : 758 :save_profile():chown(): No such file or directory .\n");
    EXPECT_EQ(rows(), std::vector<std::string>{});
}

// A peer file with no user option at all gets one at its end, in the file
// itself (owner and mode kept); one that has a user option is edited as
// ever, and an unquoted one is left alone. The log line older versions of
// the dialer wrote is made to name the new log in the same edit.
TEST_F(ProfileForm, SavingAddsTheUserLineToAPeerFileWithoutOne)
{
    // Hides the outer type of the same name within this test; the fields differ, before and after
    // here against peer and user there.
    struct user_line_case {
        const char *what;
        std::string before, after;
    };
    // "noauth" without a line end gets one before the new line, or the two would run together as
    // noauthuser. The old log line is changed only where it is a whole line starting in the first
    // column: the indented one, the one ending in .1 and the commented one stay. The x.pppd case
    // shows that the dot in the old path is matched as a dot and not as any character.
    const user_line_case cases[] = {
        {"options only", "noauth\nplugin rp-pppoe.so eth0\n",
         "noauth\nplugin rp-pppoe.so eth0\nuser \"bob smith\"\n"},
        {"no line end at the end", "noauth", "noauth\nuser \"bob smith\"\n"},
        {"empty file", "", "user \"bob smith\"\n"},
        {"user only in a comment and a longer word", "# the username goes here\nusername x\n",
         "# the username goes here\nusername x\nuser \"bob smith\"\n"},
        {"quoted user option", "noauth\n  user\t\"amy\"\n", "noauth\n  user\t\"bob smith\"\n"},
        {"unquoted user option", "user amy\nnoauth\n", "user amy\nnoauth\n"},
        // The old log line this dialer wrote names the new log, in the same
        // edit; any other line naming the old path was not the dialer's.
        {"the dialer's old peer file", old_ten_lines("amy", "eth0"), ten_lines("bob smith", "eth0")},
        {"the old log line without a user line", "noauth\nlogfile /tmp/.pppd.log.file\n",
         "noauth\nlogfile /var/log/corvane/pppd.log\nuser \"bob smith\"\n"},
        {"the old log line without a line end", "user \"amy\"\nlogfile /tmp/.pppd.log.file",
         "user \"bob smith\"\nlogfile /var/log/corvane/pppd.log"},
        {"the old log line indented", "user \"amy\"\n logfile /tmp/.pppd.log.file\n",
         "user \"bob smith\"\n logfile /tmp/.pppd.log.file\n"},
        {"another log beside the old one", "user \"amy\"\nlogfile /tmp/.pppd.log.file.1\n",
         "user \"bob smith\"\nlogfile /tmp/.pppd.log.file.1\n"},
        {"a dot that is not one", "user \"amy\"\nlogfile /tmp/x.pppd.log.file\n",
         "user \"bob smith\"\nlogfile /tmp/x.pppd.log.file\n"},
        {"the old log line commented out", "user \"amy\"\n# logfile /tmp/.pppd.log.file\n",
         "user \"bob smith\"\n# logfile /tmp/.pppd.log.file\n"},
        {"the new log already", ten_lines("amy", "eth0"), ten_lines("bob smith", "eth0")},
    };
    const std::string path = PEERS + "stock";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.before);
        // An owner, group and mode that a newly made file would hardly get by itself, so a save
        // that lost them shows up below.
        ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        ino_t inode = inode_of(path);
        write_result result;
        // The file exists, so the empty interface changes nothing: the cases with a plugin line
        // keep their eth0.
        capture([&] { save_profile("bob smith", "stock", "", &result); });
        EXPECT_TRUE(result.ok()) << result.path << ": " << unsaved_text(result.reason);
        EXPECT_EQ(read_file(path), c.after);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Picks out the cases where text was purely added, such as "noauth" becoming "noauth\nuser
        // ...". An empty file counts too, since every text starts with the empty one. Cases that
        // change a line, or nothing, are not held to the same inode.
        if (c.after != c.before && c.after.starts_with(c.before)) {
            EXPECT_EQ(st.st_ino, inode) << "the line is added to the file itself";
        }
    }
    EXPECT_EQ(rows(), std::vector<std::string>{}) << "an existing profile adds no row";
}

// The logfiles a peer names are read as pppd reads its options: each one in
// turn, the last one counting; quotes, backslashes and comments are pppd's,
// and an option's argument is its value, never an option, whatever word it
// is.
TEST_F(ProfileForm, PeerLogfileIsReadAsPppdReadsIt)
{
    using names = std::vector<std::string>;
    struct logfile_case {
        const char *what;
        std::string peer;
        names logfiles;
    };
    // In "logfile logfile" the first word is the option and the second its value, so the next
    // line's logfile is an option again and two names come out. In the user "logfile" case, taking
    // the value for an option would report /dev/ttyUSB0 as a log. The long list does the same for
    // other options: one not known to take a value would let its "logfile" be read as an option.
    const logfile_case cases[] = {
        {"none", "noauth\nuser \"bob\"\n", {}},
        {"the dialer's own", ten_lines("bob", "eth0"), {"/var/log/corvane/pppd.log"}},
        {"the dialer's old one", old_ten_lines("bob", "eth0"), {"/tmp/.pppd.log.file"}},
        {"each in turn", "logfile /var/log/a.log\nnoauth\nlogfile /var/log/b.log\n",
         {"/var/log/a.log", "/var/log/b.log"}},
        {"indented, on a line with others", "  noauth logfile\t/var/log/c.log debug\n", {"/var/log/c.log"}},
        {"quoted with a blank", "logfile \"/var/log/my ppp.log\"\n", {"/var/log/my ppp.log"}},
        {"single quotes and a backslash", "logfile '/var/log/x'\\ y\n", {"/var/log/x y"}},
        {"commented out", "# logfile /var/log/old.log\n#logfile /var/log/old2.log\n", {}},
        {"comment after an option", "noauth # logfile /var/log/no.log\n", {}},
        {"a '#' inside a word is no comment", "logfile /var/log/ppp#1.log\n", {"/var/log/ppp#1.log"}},
        {"logfile without its argument", "noauth\nlogfile\n", {}},
        {"a user named logfile before a modem", "user \"logfile\"\n/dev/ttyUSB0\n115200\n", {}},
        {"a user named logfile in a new peer", ten_lines("logfile", "eth0"),
         {"/var/log/corvane/pppd.log"}},
        {"a logfile named logfile", "logfile logfile\nlogfile /var/log/d.log\n",
         {"logfile", "/var/log/d.log"}},
        {"values of other options",
         "name logfile remotename logfile password logfile ipparam logfile linkname logfile\n"
         "ifname logfile plugin logfile pppoe-service logfile rp_pppoe_ac logfile\n"
         "rp_pppoe_service logfile pppoe-ac logfile connect logfile pty logfile\n"
         "init logfile welcome logfile disconnect logfile socket logfile\n"
         "file logfile call logfile pidfile logfile /dev/ttyUSB0\n",
         {}},
        {"options standing alone before it", "nic-eth0 noauth logfile /var/log/e.log\n", {"/var/log/e.log"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(PEERS + "isp", c.peer);
        EXPECT_EQ(peer_logfiles("isp"), c.logfiles);
    }
    // An absent peer and a name that climbs out of the directory both give an empty list, so
    // callers cannot tell either from a peer without a log.
    EXPECT_EQ(peer_logfiles("missing"), names{});
    EXPECT_EQ(peer_logfiles("../x"), names{});
    ASSERT_EQ(mkfifo((PEERS + "fifo").c_str(), 0600), 0);
    EXPECT_EQ(peer_logfiles("fifo"), names{}) << "a FIFO is not read (it would hang)";
}

// The chooser lists what the helper finds on the machine: here the
// sandbox's own network namespace, with two Ethernet cards of its own.
TEST_F(ProfileForm, InterfaceChooserNamesThePluginInterface)
{
    // The kernel lists a veth pair's peer first: each card gets a peer of its
    // own that the rule does not take.
    ASSERT_EQ(system("ip link add eth3 type veth peer name vq3 && ip link add eth5 type veth peer name vq5"), 0);
    iface_combo = gtk_combo_box_new_text();
    // The combo is put into no container, so the test takes over the floating reference itself and
    // must drop it at the end.
    g_object_ref_sink(iface_combo);
    auto p = capture([] { fill_iface_combo(); });
    // Filling the chooser also activates its first row, eth3. Picking row 1 below therefore proves
    // that the choice is followed and not the default.
    EXPECT_EQ(p.out, "eth3 is actived.\n");
    gtk_combo_box_set_active(GTK_COMBO_BOX(iface_combo), 1);
    EXPECT_EQ(chosen_iface(), "eth5");
    capture([] { save_profile("bob", "viaeth5", chosen_iface()); });
    EXPECT_EQ(read_file(PEERS + "viaeth5"), ten_lines("bob", "eth5"));
    g_object_unref(iface_combo);
    // The widget is a global that other code reads, so it must not be left pointing at the
    // destroyed combo.
    iface_combo = nullptr;
    // Removing one end of a veth pair removes the other, so vq3 and vq5 go as well.
    EXPECT_EQ(system("ip link del eth3 && ip link del eth5"), 0);
}

// ---- deleting ----

struct delete_case {
    const char *what;
    // Puts the chooser into the state the user would leave it in, by picking a row or typing a
    // name, just before the delete button's handler is called.
    std::function<void()> choose;
    std::string removed;                 // file that must be gone
    std::vector<std::string> rows_after;
    // -1 when no row is active after the deletion.
    int active_after;
    std::string user_after;
    const char *failure;                 // the report of a failed removal, or none
};

TEST_F(ProfileForm, DeleteCases)
{
    // Picking row 1 deletes b, c moves up into row 1 and is loaded. Picking row 2 deletes c, no
    // row takes its place, and the form is left empty. A typed name takes no row away, so the
    // chooser goes to row 0 and loads a, even when the removal failed as it does for ghost.
    const delete_case cases[] = {
        {"picked middle row", [] { gtk_combo_box_set_active(GTK_COMBO_BOX(profile_combo), 1); }, "b",
         {"a", "c"}, 1, "c-user", nullptr},
        {"picked last row", [] { gtk_combo_box_set_active(GTK_COMBO_BOX(profile_combo), 2); }, "c",
         {"a", "b"}, -1, "", nullptr},
        {"typed name of an unlisted file", [] { type_profile("typed"); }, "typed", {"a", "b", "c"}, 0,
         "a-user", nullptr},
        {"typed name of an empty directory", [] { type_profile("emptydir"); }, "emptydir",
         {"a", "b", "c"}, 0, "a-user", nullptr},
        {"typed name of nothing", [] { type_profile("ghost"); }, "ghost", {"a", "b", "c"}, 0, "a-user",
         "Can't remove /etc/ppp/peers/ghost\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // "typed" gets a peer file but no row below, which makes it the unlisted profile of the
        // third case.
        for (const char *name : {"typed", "a", "b", "c"})
            peer_with_user(name, std::string(name) + "-user");
        g_mkdir((PEERS + "emptydir").c_str(), 0755);
        // The rows are appended by hand and not by listing the directory, so their order is fixed
        // and the row numbers in the table hold.
        for (const char *name : {"a", "b", "c"})
            gtk_combo_box_append_text(GTK_COMBO_BOX(profile_combo), name);
        capture(c.choose);
        auto p = capture([] { on_del_clicked(nullptr, nullptr); });
        EXPECT_FALSE(file_exists(PEERS + c.removed));
        EXPECT_EQ(rows(), c.rows_after);
        EXPECT_EQ(active_row(), c.active_after);
        EXPECT_EQ(form_user(), c.user_after);
        // Compares two yes-or-no answers, so a missing report and an unexpected one both fail.
        EXPECT_EQ(p.out.find("Can't remove") != std::string::npos, c.failure != nullptr) << p.out;
        if (c.failure) {
            EXPECT_NE(p.out.find(c.failure), std::string::npos) << p.out;
        }
        for (const char *name : {"a", "b", "c", "typed"}) {
            // Compares contents, since one side is a std::string. The other peer files must
            // survive, the unlisted one included.
            if (name != c.removed) {
                EXPECT_TRUE(file_exists(PEERS + name)) << name;
            }
        }
    }
}

} // namespace
