// SPDX-License-Identifier: GPL-2.0-or-later
// Saving the form when connecting: the peer file, both secrets files and the
// stored values, and the refusal of values pppd would read as more than one
// word.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "helper/helper.h"
#include "profiles/profiles.h"
#include "support/profiles_form.h"
#include "support/profiles_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// Drives save_pro_changed() through the form's widgets and checks what it leaves on disk, in the
// form, in last_stored_to_set() and on the two output streams. The fixture loads the profile
// "home" of user "bob", so his stored password stands in the form as PASSWORD_PLACEHOLDER; a test
// then edits the entries and saves. The answer is 1 after a save, 0 when nothing differs from the
// stored values, and -1 after a refusal, which also opens a dialog. Where a dialog is expected,
// save_answering_dialog() makes the call, since its timer presses OK. Loops whose cases save
// successfully call SetUp() again between cases, because a save changes both the files and the
// stored values.
const std::string PAP_BEFORE = "# Secrets for authentication using PAP\n"
                               "#\"bob\" * \"older\"\n"
                               "\"amy\" * \"a\"\n"
                               "\"bob\" * \"pw one\"\n"
                               "\n"
                               "\"cy\" * \"c\"\n";

// Starting state of the tests: two profiles that share the user "bob", the same text in both
// secrets files, and "home" loaded into the form.
class SaveForm : public ProfileForm {
protected:
    // Also called by hand inside loops to start over, so it must give the same state however often
    // it runs. The files come first, because listing and loading the profiles read them.
    void SetUp() override
    {
        ProfileForm::SetUp();
        peer_with_user("home", "bob");
        // A second profile with the same user shows whether saving "home" touches a peer file that
        // was not named.
        peer_with_user("other", "bob");
        // The text holds a commented-out line for "bob", a live one and a blank line. A save that
        // changes his password drops all three but keeps the header comment, which names no user.
        write_file(PAP_SECRETS_FILE, PAP_BEFORE);
        write_file(CHAP_SECRETS_FILE, PAP_BEFORE);
        capture([] { list_profiles(profile_combo); });
        type_profile("home");
        // Typing the name only changes the widget; the pending events have to run before the
        // loaded values are checked.
        capture([] { pump_events(); });
        // These two checks are the precondition of the tests: with another user or an empty
        // password loaded, later comparisons would be against the wrong stored values.
        ASSERT_EQ(last_stored_to_set().username, "bob");
        ASSERT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    }
};

// Builds the two lines save_pro_changed() prints first, form value on the left and stored value on
// the right. Both are padded to 25 columns, the left one behind and the right one in front: "bob"
// against "bob" gives 22 spaces, "--", then 22 spaces again.
std::string comparison(const std::string &user, const std::string &stored_user,
                       const std::string &profile, const std::string &stored_profile)
{
    // g_strdup_printf() allocates its result, so both strings are copied into a std::string and
    // then released with g_free().
    gchar *a = g_strdup_printf("username:%-25s--%25s\n", user.c_str(), stored_user.c_str());
    gchar *b = g_strdup_printf("adslname:%-25s--%25s\n", profile.c_str(), stored_profile.c_str());
    std::string text = std::string(a) + b;
    g_free(a);
    g_free(b);
    return text;
}

// What the timer callback notes about the dialog. It is passed as a raw pointer, so it has to
// outlive the timer.
struct dialog_seen {
    int shown = 0;
    int buttons = 0;
    std::string text;
    // Set once the callback has answered and is about to remove its own timer;
    // save_answering_dialog() reads it to know whether the timer still exists.
    bool done = false;
};

// Answers the first dialog that appears with OK, as the user would; notes
// its text and how many buttons it offered.
gboolean answer_dialog(gpointer data)
{
    auto *seen = static_cast<dialog_seen *>(data);
    GtkWidget *dialog = ui_find_dialog();
    // No dialog yet: TRUE keeps the timer, so the search is repeated at the next interval.
    if (dialog == nullptr)
        return TRUE;
    ++seen->shown;
    // Text and buttons are read before the answer, since answering may close the dialog and take
    // its widgets away.
    seen->text = ui_dialog_text(dialog);
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
    seen->buttons = static_cast<int>(g_list_length(buttons));
    // Only the list belongs to the caller; the buttons in it stay with the container.
    g_list_free(buttons);
    EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
    seen->done = true;
    // FALSE removes the timer, so a second dialog would not be answered or counted here.
    return FALSE;
}

// A save of the form as "home" whose dialog is answered with OK.
struct answered_save {
    int answer = 0;
    printed p;
    dialog_seen seen;
};

// The save blocks while its dialog is open, so the answer has to come from the main loop: a timer
// set beforehand looks for a dialog every 10 ms and presses OK.
answered_save save_answering_dialog()
{
    answered_save r;
    guint timer = g_timeout_add(10, answer_dialog, &r.seen);
    r.p = capture([&] { r.answer = save_pro_changed("home"); });
    // Without a dialog the timer is still running and points into r, so it must go before r does.
    // After an answer it has already removed itself, and GLib would complain about removing an
    // unknown source.
    if (!r.seen.done)
        g_source_remove(timer);
    return r;
}

// With form and stored values equal, the two comparison lines are the whole output, and the
// snapshot taken before must match the one after.
TEST_F(SaveForm, UnchangedFormWritesNothing)
{
    const auto before = snapshot();
    // -2 is none of the answers expected here, so a save that never ran cannot pass for one.
    int answer = -2;
    auto p = capture([&] { answer = save_pro_changed("home"); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(p.out, comparison("bob", "bob", "home", "home"));
    EXPECT_EQ(snapshot(), before);
}

// The lines of the stored user are deleted first and the new line is then appended, as no line for
// "bob" is left to replace. That is why he ends up after "cy".
TEST_F(SaveForm, PasswordChangeMovesTheUsersLineToTheEnd)
{
    // The two spaces show that the password is written exactly as typed, without runs of blanks
    // being joined.
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "new  pw");
    int answer = -2;
    auto p = capture([&] { answer = save_pro_changed("home"); });
    EXPECT_EQ(answer, 1);
    const std::string after = "# Secrets for authentication using PAP\n"
                              "\"amy\" * \"a\"\n"
                              "\"cy\" * \"c\"\n"
                              "\"bob\" * \"new  pw\"\n";
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), after);
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), after);
    EXPECT_EQ(mode_of(PAP_SECRETS_FILE), "600");
    EXPECT_EQ(mode_of(CHAP_SECRETS_FILE), "600");
    EXPECT_EQ(read_file(PEERS + "home"), "noauth\nuser \"bob\"\n");
    EXPECT_EQ(form_user(), "bob");
    // The password is stored now: the form shows it as a stored one.
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
    // The line after the comparison is printed only when the save goes on past it; an unchanged
    // form stops before it.
    EXPECT_TRUE(p.out.starts_with(comparison("bob", "bob", "home", "home") + "save_pro_changed().\n"))
        << p.out;
    EXPECT_EQ((p.out + p.err).find("new  pw"), std::string::npos) << "the password is never printed";
    // The next connect with the form as shown saves nothing.
    const auto saved = snapshot();
    // Nothing should open here, but the answering helper is used all the same, so an unexpected
    // dialog is counted and closed instead of blocking the test.
    auto again = save_answering_dialog();
    EXPECT_EQ(again.answer, 0);
    EXPECT_EQ(again.seen.shown, 0) << again.seen.text;
    EXPECT_EQ(snapshot(), saved);
}

// "amy" already has a line, so her password is replaced in place, before "cy", and no second line
// is added. The lines of "bob", the user loaded before, go from both files.
TEST_F(SaveForm, UserChangeDeletesTheOldUsersLinesEverywhere)
{
    gtk_entry_set_text(GTK_ENTRY(user_entry), "amy");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "fresh");
    int answer = -2;
    capture([&] { answer = save_pro_changed("home"); });
    EXPECT_EQ(answer, 1);
    const std::string after = "# Secrets for authentication using PAP\n"
                              "\"amy\" * \"fresh\"\n"
                              "\"cy\" * \"c\"\n";
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), after);
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), after);
    EXPECT_EQ(read_file(PEERS + "home"), "noauth\nuser \"amy\"\n");
    EXPECT_EQ(read_file(PEERS + "other"), "noauth\nuser \"bob\"\n");
    EXPECT_EQ(form_user(), "amy");
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().username, "amy");
    EXPECT_EQ(last_stored_to_set().adslname, "home");
    EXPECT_EQ(rows().size(), 2u) << "an existing profile adds no row";
}

// Starts from no secrets at all, so each secrets file must come out as exactly one line, and the
// new profile must appear in the list.
TEST_F(SaveForm, NewProfileWithoutStoredUserOrSecrets)
{
    reset_etc_ppp();
    // SetUp() has loaded "bob" and "home"; resetting the settings and the stored values makes the
    // save compare with their defaults, an empty user and "dsl-provider".
    ppp_conf = ppp_settings{};
    last_stored_to_set() = stored_values{};
    type_profile("work");
    capture([] { pump_events(); });
    // The helper writes the files, under its own mask.
    int helper = own_helper_pid();
    // A pid of 0 or less would make the mask read below meaningless, so the test stops here.
    ASSERT_GT(helper, 0);
    int mask_before = process_umask(helper);
    gtk_entry_set_text(GTK_ENTRY(user_entry), "zed");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "p w");
    int answer = -2;
    auto p = capture([&] { answer = save_pro_changed("work"); });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"zed\" * \"p w\"\n");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), "\"zed\" * \"p w\"\n");
    EXPECT_EQ(mode_of(PAP_SECRETS_FILE), "600");
    // The leading line end in the search makes sure the option starts a line of its own and is not
    // the tail of another.
    EXPECT_NE(read_file(PEERS + "work").find("\nuser \"zed\"\n"), std::string::npos);
    // The helper's mask is its own from its start and stays; the secrets
    // files ask for their private mode themselves.
    struct stat st;
    // Fatal on failure, because st would otherwise be read without ever having been filled.
    ASSERT_EQ(stat((PEERS + "work").c_str(), &st), 0);
    EXPECT_EQ(mask_before, 022);
    // A mask of 022 takes group and other write from 0666, which leaves 0644. The secrets files
    // come out as 600 under the same mask, so their mode cannot come from the mask alone.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(process_umask(helper), mask_before);
    EXPECT_EQ(rows().back(), "work");
    EXPECT_EQ(last_stored_to_set().adslname, "work");
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
    EXPECT_TRUE(p.out.starts_with(comparison("zed", "", "work", "dsl-provider"))) << p.out;
}

// ---- refusal ----

const std::string USER_REFUSED =
    "The user name cannot be stored: it holds a double quote, a backslash or a control "
    "character, is longer than 255 bytes, or is \"*\" alone. Nothing was saved.";
// Expected when only the password is at fault. The dialog text is compared whole, so a change to
// the wording in the program has to be repeated here.
const std::string PASSWORD_REFUSED =
    "The password cannot be stored: it holds a double quote, a backslash or a control "
    "character, is longer than 255 bytes, or begins with \"@\". Nothing was saved.";
// Expected when both values are at fault: a single dialog covers the two, instead of one after the
// other.
const std::string BOTH_REFUSED =
    "Neither the user name nor the password can be stored: they may not hold a double quote, a "
    "backslash or a control character, nor be longer than 255 bytes; the user name may not be "
    "\"*\" alone, and the password may not begin with \"@\". Nothing was saved.";

// One pair of values for the form. The two flags say which of them must be refused, and from them
// the test derives both the dialog text and the diagnostics.
struct refusal_case {
    const char *what;
    std::string user, password;
    bool user_bad, password_bad;
};

// 256 bytes of two-byte characters: 128 characters, one byte too many.
std::string two_byte_text(size_t bytes)
{
    std::string text;
    // Adds two bytes a round, so only even sizes are met exactly; a request for 255 would give
    // 256.
    while (text.size() < bytes)
        text += "\xc3\xa9";
    return text;
}

TEST_F(SaveForm, UnstorableValuesAreRefused)
{
    // Rows with a bad user name and the placeholder show that the name is checked even when the
    // password is left alone. The rows of 256 bytes in 128 characters show that the limit counts
    // bytes, not characters.
    const refusal_case cases[] = {
        {"quote in the user name", "bo\"b plugin x.so", "pw one", true, false},
        {"backslash in the user name", "bo\\b", "pw one", true, false},
        {"line end in the user name", "bob\nplugin evil.so", "pw one", true, false},
        {"tab in the user name", "bo\tb", "pw one", true, false},
        {"DEL in the user name", "bob\x7f", "pw one", true, false},
        {"C1 control in the user name", "bob\xc2\x85", "pw one", true, false},
        // pppd's secrets files read "*" as any client at all.
        {"a star alone as the user name", "*", "pw one", true, false},
        {"a star alone, the stored password kept", "*", PASSWORD_PLACEHOLDER, true, false},
        {"a user name of 256 bytes", std::string(256, 'u'), "pw one", true, false},
        {"a user name of 256 bytes in 128 characters", two_byte_text(256), "pw one", true, false},
        {"a user name of 256 bytes, the stored password kept", std::string(256, 'u'),
         PASSWORD_PLACEHOLDER, true, false},
        {"quote in the password", "bob", "se\"cret", false, true},
        {"backslash in the password", "bob", "se\\cret", false, true},
        {"line end in the password", "bob", "se\n\"x\" * \"y\"", false, true},
        // "@FILE" makes pppd read the secret as root from that file.
        {"a password beginning with @", "bob", "@/etc/shadow", false, true},
        {"a password that is @ alone", "bob", "@", false, true},
        {"a password of 256 bytes", "bob", std::string(256, 'p'), false, true},
        {"a password of 256 bytes in 128 characters", "bob", two_byte_text(256), false, true},
        {"the placeholder with a character added", "bob", PASSWORD_PLACEHOLDER + std::string("x"),
         false, true},
        {"both", "b\"ob", "se\\cret", true, true},
        {"a star and an @", "*", "@/etc/shadow", true, true},
        {"both of 256 bytes", std::string(256, 'u'), std::string(256, 'p'), true, true},
    };
    // One snapshot serves all rows: a refusal changes nothing, so the next row starts from the
    // same state without another SetUp().
    const auto before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), c.password.c_str());
        // The value is read back because a widget that altered or cut it would leave the row
        // testing something else.
        ASSERT_EQ(form_user(), c.user) << "the entry must hold the value as given";
        ASSERT_EQ(form_password(), c.password);
        auto [answer, p, seen] = save_answering_dialog();
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(last_stored_to_set().username, "bob");
        EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
        EXPECT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.buttons, 1) << "OK only, no Cancel";
        // Both flags are tested first; asked later, a case with two bad values would be taken for
        // a bad user name alone.
        EXPECT_EQ(seen.text, c.user_bad && c.password_bad ? BOTH_REFUSED
                             : c.user_bad                ? USER_REFUSED
                                                         : PASSWORD_REFUSED);
        // Compares presence with the flag, so it fails both when the diagnostic is missing for a
        // bad name and when it appears for a good one.
        EXPECT_EQ(p.err.find("the user name cannot be stored") != std::string::npos, c.user_bad)
            << p.err;
        EXPECT_EQ(p.err.find("the password cannot be stored") != std::string::npos, c.password_bad)
            << p.err;
        // The dialog's text is the fixed one, so the password is not shown.
        EXPECT_EQ((p.out + p.err).find(c.password), std::string::npos)
            << "the password is never printed";
    }
}

// Three rows, one for each refusal text, compare the whole translated message, so a missing or
// outdated translation shows up as a mismatch.
TEST_F(SaveForm, TheRefusalsAreTranslated)
{
    struct translated_case {
        const char *what;
        std::string user, password;
        std::string text;
    };
    const translated_case cases[] = {
        {"the user name", "*", PASSWORD_PLACEHOLDER,
         "用户名无法保存：它含有双引号、反斜杠或控制字符，超过 255 字节，或只是“*”。"
         "未作任何保存。"},
        {"the password", "bob", "@/etc/shadow",
         "密码无法保存：它含有双引号、反斜杠或控制字符，超过 255 字节，或以“@”开头。"
         "未作任何保存。"},
        {"both", std::string(256, 'u'), "@",
         "用户名和密码都无法保存：二者都不能含有双引号、反斜杠或控制字符，也不能超过 255 "
         "字节；用户名不能只是“*”，密码不能以“@”开头。未作任何保存。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), c.password.c_str());
        // The catalogue is switched only around the save. It goes back before the checks, as the
        // other tests compare with English texts.
        ui_use_catalogue("zh_CN.UTF-8");
        auto refused = save_answering_dialog();
        ui_use_catalogue("en_US.UTF-8");
        EXPECT_EQ(refused.answer, -1);
        EXPECT_EQ(refused.seen.text, c.text);
    }
}

// The longest values and the special characters anywhere but where pppd
// reads them specially are stored as typed.
TEST_F(SaveForm, ValuesAtTheBoundsAreStored)
{
    struct stored_case {
        const char *what;
        std::string user, password;
    };
    // The second row reaches the limit with a two-byte character: 253 + 2 = 255 bytes, which is
    // still accepted. "**" shows that only a single star is special as a user name, and "pass@"
    // that an "@" matters only at the front of a password.
    const stored_case cases[] = {
        {"a user name and a password of 255 bytes", std::string(255, 'u'), std::string(255, 'p')},
        {"255 bytes ending in a two-byte character", std::string(253, 'u') + "\xc3\xa9",
         std::string(253, 'p') + "\xc3\xa9"},
        {"a star inside the user name, an @ inside the password", "b*b", "p@ss"},
        {"two stars, a password ending in @", "**", "pass@"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A successful save replaces the stored user, so each row needs a fresh start. A fatal
        // check inside SetUp() returns only from SetUp(); this wrapper makes it end the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(SetUp());
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), c.password.c_str());
        int answer = -2;
        capture([&] { answer = save_pro_changed("home"); });
        EXPECT_EQ(answer, 1);
        // None of these users has a line yet, so the new one is appended and must be the last in
        // the file.
        const std::string line = "\"" + c.user + "\" * \"" + c.password + "\"\n";
        EXPECT_TRUE(read_file(PAP_SECRETS_FILE).ends_with(line)) << read_file(PAP_SECRETS_FILE);
        EXPECT_TRUE(read_file(CHAP_SECRETS_FILE).ends_with(line));
        EXPECT_EQ(read_file(PEERS + "home"), "noauth\nuser \"" + c.user + "\"\n");
        EXPECT_EQ(last_stored_to_set().username, c.user);
        EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
    }
}

// ---- the stored password kept ----

// The password entry still holds the placeholder: the password stored for
// the loaded user is written again, under the user the form names, into
// both secrets files; it never passes through the windows.
TEST_F(SaveForm, TheUntouchedPlaceholderKeepsTheStoredPassword)
{
    // A user and a profile to save under, with the password entry left untouched. The expected
    // text serves both secrets files, as both start out the same.
    struct keep_case {
        const char *what;
        std::string user, profile;
        std::string pap_after;
        bool created;
    };
    // The password of "bob", "pw one", has to follow the form: to "zed" in a new last line, to
    // "amy" in place of her "a", and to "bob" himself when only the profile is new.
    const keep_case cases[] = {
        {"the user name changed", "zed", "home",
         "# Secrets for authentication using PAP\n\"amy\" * \"a\"\n\"cy\" * \"c\"\n"
         "\"zed\" * \"pw one\"\n",
         false},
        {"the user name changed to one that has a line", "amy", "home",
         "# Secrets for authentication using PAP\n\"amy\" * \"pw one\"\n\"cy\" * \"c\"\n",
         false},
        {"saved as a new profile", "bob", "work",
         "# Secrets for authentication using PAP\n\"amy\" * \"a\"\n\"cy\" * \"c\"\n"
         "\"bob\" * \"pw one\"\n",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(SetUp());
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        ASSERT_EQ(form_password(), PASSWORD_PLACEHOLDER);
        int answer = -2;
        auto p = capture([&] { answer = save_pro_changed(c.profile); });
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(read_file(PAP_SECRETS_FILE), c.pap_after);
        EXPECT_EQ(read_file(CHAP_SECRETS_FILE), c.pap_after);
        EXPECT_NE(read_file(PEERS + c.profile).find("user \"" + c.user + "\"\n"), std::string::npos);
        // SetUp() lists two profiles; only a save under a new name adds a third.
        EXPECT_EQ(rows().size(), c.created ? 3u : 2u);
        if (c.created) {
            EXPECT_EQ(rows().back(), c.profile);
        }
        EXPECT_EQ(form_user(), c.user);
        EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
        EXPECT_EQ(last_stored_to_set().username, c.user);
        EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
        EXPECT_EQ(last_stored_to_set().adslname, c.profile);
        EXPECT_EQ((p.out + p.err).find("pw one"), std::string::npos) << p.out << p.err;
        // Nothing changed since: the next connect saves nothing.
        const auto saved = snapshot();
        // The second save relies on the stored values having been updated by the first. The answer
        // still holds 1 from that save, so the expected 0 must come from this call.
        capture([&] { answer = save_pro_changed(c.profile); });
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(snapshot(), saved);
    }
}

// Where no password is stored the entry is empty; the placeholder pasted
// there is a password of control characters, and refused.
TEST_F(SaveForm, ThePlaceholderKeepsNothingWhereNoPasswordIsStored)
{
    // "bob" is left without a line in the PAP file but keeps one in the CHAP file, which shows
    // that the form takes its password from the PAP file.
    write_file(PAP_SECRETS_FILE, "\"amy\" * \"a\"\n");
    write_file(CHAP_SECRETS_FILE, "\"bob\" * \"chap only\"\n");
    // The form still shows what SetUp() loaded, so the profile is loaded again after the files
    // were replaced.
    capture([] { load_active_pro(profile_combo); });
    ASSERT_EQ(form_user(), "bob");
    ASSERT_EQ(form_password(), "");
    ASSERT_EQ(last_stored_to_set().passwd, "");
    const auto before = snapshot();
    gtk_entry_set_text(GTK_ENTRY(user_entry), "zed");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), PASSWORD_PLACEHOLDER);
    // With the user changed to "zed" there is something to save, so the placeholder has to be
    // judged: as no password is stored for "bob", it counts as typed text and is refused.
    auto [answer, p, seen] = save_answering_dialog();
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(seen.text, PASSWORD_REFUSED);
    EXPECT_EQ(snapshot(), before);

    // A password typed there is stored as typed.
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "typed");
    // The user entry still holds "zed" after the refusal. "bob" is still the loaded user, so his
    // CHAP line is deleted while "amy" keeps her PAP line.
    capture([&] { answer = save_pro_changed("home"); });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(read_file(PAP_SECRETS_FILE), "\"amy\" * \"a\"\n\"zed\" * \"typed\"\n");
    EXPECT_EQ(read_file(CHAP_SECRETS_FILE), "\"zed\" * \"typed\"\n");
    EXPECT_EQ(form_password(), PASSWORD_PLACEHOLDER);
    EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
}

// A file that cannot be written refuses the save as a whole: the answer
// forbids dialling, the stored values stay (so the next connect tries
// again), the form keeps what was typed, and the dialog names the file.
TEST_F(SaveForm, AFileThatCannotBeWrittenRefusesTheSave)
{
    // One way to make a write fail, how to undo it, and the file the message must name.
    struct write_failure_case {
        const char *what;
        std::function<void()> break_it, mend_it;
        std::string user;
        std::string named_file;
    };
    // The cases fail at different files: a secrets file, the lock file beside the secrets, and the
    // peer file. In the last one the user changes to "amy", so the peer file needs new content.
    const write_failure_case cases[] = {
        {"pap-secrets is a directory",
         [] { unlink(PAP_SECRETS_FILE); ASSERT_EQ(mkdir(PAP_SECRETS_FILE, 0700), 0); },
         [] { rmdir(PAP_SECRETS_FILE); write_file(PAP_SECRETS_FILE, PAP_BEFORE); }, "bob", PAP_SECRETS_FILE},
        {"/etc/ppp read-only",
         [] {
             // A directory bound onto itself becomes a mount of its own, which can be made
             // read-only without affecting the rest of the file system. Linux takes the read-only
             // flag in a second call, a remount. Such a mount stops root too, which permission
             // bits would not.
             ASSERT_EQ(mount("/etc/ppp", "/etc/ppp", nullptr, MS_BIND, nullptr), 0);
             ASSERT_EQ(mount(nullptr, "/etc/ppp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         [] { ASSERT_EQ(umount("/etc/ppp"), 0); }, "amy", SECRETS_LOCK_FILE},
        {"the peers directory read-only",
         [] {
             // Only the peers directory is closed here; /etc/ppp stays writable, so the lock and
             // the secrets files are not what fails.
             ASSERT_EQ(mount(PEERS.c_str(), PEERS.c_str(), nullptr, MS_BIND, nullptr), 0);
             ASSERT_EQ(mount(nullptr, PEERS.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                             nullptr),
                       0);
         },
         [] { ASSERT_EQ(umount(PEERS.c_str()), 0); }, "amy", PEERS + "home"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.break_it();
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "typed pw");
        auto [answer, p, seen] = save_answering_dialog();
        // Undone right after the save, before the checks, because the second save below and
        // SetUp() both have to write to these places again.
        c.mend_it();
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(last_stored_to_set().username, "bob");
        EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
        EXPECT_EQ(last_stored_to_set().adslname, "home");
        // The entries keep the typed values, so the user can try again without entering them a
        // second time.
        EXPECT_EQ(form_user(), c.user);
        EXPECT_EQ(form_password(), "typed pw");
        EXPECT_EQ(seen.shown, 1);
        // Only the start is compared, as the reason in the brackets depends on the kind of
        // failure.
        EXPECT_TRUE(seen.text.starts_with("The profile could not be saved: " + c.named_file +
                                          " could not be written ("))
            << seen.text;
        EXPECT_NE(p.err.find("save_pro_changed: " + c.named_file + " could not be written"),
                  std::string::npos)
            << p.err;
        EXPECT_EQ((p.out + p.err + seen.text).find("typed pw"), std::string::npos);
        // Nothing was stored: the same form is saved again by the next connect.
        capture([&] { answer = save_pro_changed("home"); });
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(last_stored_to_set().passwd, PASSWORD_PLACEHOLDER);
        // The repeated save has changed files and stored values, so the next case gets the
        // starting state back.
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

} // namespace
