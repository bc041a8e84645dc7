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

#include "app/app.h"
#include "helper/helper.h"
#include "profiles/profiles.h"
#include "support/profiles_form.h"
#include "support/profiles_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"

namespace {

const std::string PAP_BEFORE = "# Secrets for authentication using PAP\n"
                               "#\"bob\" * \"older\"\n"
                               "\"amy\" * \"a\"\n"
                               "\"bob\" * \"pw one\"\n"
                               "\n"
                               "\"cy\" * \"c\"\n";

class SaveForm : public ProfileForm {
protected:
    void SetUp() override
    {
        ProfileForm::SetUp();
        peer_with_user("home", "bob");
        peer_with_user("other", "bob");
        write_file(PAP_SECRETS_FILE, PAP_BEFORE);
        write_file(CHAP_SECRETS_FILE, PAP_BEFORE);
        capture([] { list_profiles(profile_combo); });
        type_profile("home");
        capture([] { pump_events(); });
        ASSERT_EQ(ppp_conf.username, "bob");
        ASSERT_EQ(form_password(), "pw one");
    }
};

std::string comparison(const std::string &user, const std::string &stored_user,
                       const std::string &profile, const std::string &stored_profile)
{
    gchar *a = g_strdup_printf("username:%-25s--%25s\n", user.c_str(), stored_user.c_str());
    gchar *b = g_strdup_printf("adslname:%-25s--%25s\n", profile.c_str(), stored_profile.c_str());
    std::string text = std::string(a) + b;
    g_free(a);
    g_free(b);
    return text;
}

TEST_F(SaveForm, UnchangedFormWritesNothing)
{
    const auto before = snapshot();
    int answer = -2;
    auto p = capture([&] { answer = save_pro_changed("home"); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(p.out, comparison("bob", "bob", "home", "home"));
    EXPECT_EQ(snapshot(), before);
}

TEST_F(SaveForm, PasswordChangeMovesTheUsersLineToTheEnd)
{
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
    EXPECT_EQ(form_password(), "new  pw");
    EXPECT_EQ(ppp_conf.passwd, "new  pw");
    EXPECT_TRUE(p.out.starts_with(comparison("bob", "bob", "home", "home") + "save_pro_changed().\n"))
        << p.out;
    EXPECT_EQ((p.out + p.err).find("new  pw"), std::string::npos) << "the password is never printed";
}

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
    EXPECT_EQ(form_password(), "fresh");
    EXPECT_EQ(ppp_conf.username, "amy");
    EXPECT_EQ(ppp_conf.adslname, "home");
    EXPECT_EQ(rows().size(), 2u) << "an existing profile adds no row";
}

TEST_F(SaveForm, NewProfileWithoutStoredUserOrSecrets)
{
    reset_etc_ppp();
    ppp_conf = ppp_settings{};
    type_profile("work");
    capture([] { pump_events(); });
    // The helper writes the files, under its own mask.
    int helper = own_helper_pid();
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
    EXPECT_NE(read_file(PEERS + "work").find("\nuser \"zed\"\n"), std::string::npos);
    // The peer file is written before the first secrets file, under the
    // mask the helper had; the private mask holds from then on.
    struct stat st;
    ASSERT_EQ(stat((PEERS + "work").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~unsigned(mask_before));
    EXPECT_EQ(process_umask(helper), 077);
    EXPECT_EQ(rows().back(), "work");
    EXPECT_EQ(ppp_conf.adslname, "work");
    EXPECT_EQ(form_password(), "p w");
    EXPECT_TRUE(p.out.starts_with(comparison("zed", "", "work", "dsl-provider"))) << p.out;
}

// ---- refusal ----

struct dialog_seen {
    int shown = 0;
    int buttons = 0;
    std::string text;
    bool done = false;
};

// Answers the first dialog that appears with OK, as the user would; notes
// its text and how many buttons it offered.
gboolean answer_dialog(gpointer data)
{
    auto *seen = static_cast<dialog_seen *>(data);
    GtkWidget *dialog = ui_find_dialog();
    if (dialog == nullptr)
        return TRUE;
    ++seen->shown;
    seen->text = ui_dialog_text(dialog);
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(dialog))));
    seen->buttons = static_cast<int>(g_list_length(buttons));
    g_list_free(buttons);
    EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
    seen->done = true;
    return FALSE;
}

// A save of the form as "home" whose dialog is answered with OK.
struct answered_save {
    int answer = 0;
    printed p;
    dialog_seen seen;
};

answered_save save_answering_dialog()
{
    answered_save r;
    guint timer = g_timeout_add(10, answer_dialog, &r.seen);
    r.p = capture([&] { r.answer = save_pro_changed("home"); });
    if (!r.seen.done)
        g_source_remove(timer);
    return r;
}

struct refusal_case {
    const char *what;
    std::string user, password;
    bool user_bad, password_bad;
};

TEST_F(SaveForm, UnstorableValuesAreRefused)
{
    const refusal_case cases[] = {
        {"quote in the user name", "bo\"b plugin x.so", "pw one", true, false},
        {"backslash in the user name", "bo\\b", "pw one", true, false},
        {"line end in the user name", "bob\nplugin evil.so", "pw one", true, false},
        {"tab in the user name", "bo\tb", "pw one", true, false},
        {"DEL in the user name", "bob\x7f", "pw one", true, false},
        {"C1 control in the user name", "bob\xc2\x85", "pw one", true, false},
        {"quote in the password", "bob", "se\"cret", false, true},
        {"backslash in the password", "bob", "se\\cret", false, true},
        {"line end in the password", "bob", "se\n\"x\" * \"y\"", false, true},
        {"both", "b\"ob", "se\\cret", true, true},
    };
    const auto before = snapshot();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), c.password.c_str());
        ASSERT_EQ(form_user(), c.user) << "the entry must hold the value as given";
        ASSERT_EQ(form_password(), c.password);
        auto [answer, p, seen] = save_answering_dialog();
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(ppp_conf.username, "bob");
        EXPECT_EQ(ppp_conf.passwd, "pw one");
        EXPECT_EQ(seen.shown, 1);
        EXPECT_EQ(seen.buttons, 1) << "OK only, no Cancel";
        const char *field = c.user_bad && c.password_bad ? "The user name and the password"
                            : c.user_bad               ? "The user name holds"
                                                       : "The password holds";
        EXPECT_TRUE(seen.text.starts_with(field)) << seen.text;
        EXPECT_EQ(p.err.find("the user name holds") != std::string::npos, c.user_bad) << p.err;
        EXPECT_EQ(p.err.find("the password holds") != std::string::npos, c.password_bad) << p.err;
        EXPECT_EQ((p.out + p.err + seen.text).find(c.password), std::string::npos)
            << "the password is never shown or printed";
    }
}

// A file that cannot be written refuses the save as a whole: the answer
// forbids dialling, the stored values stay (so the next connect tries
// again), the form keeps what was typed, and the dialog names the file.
TEST_F(SaveForm, AFileThatCannotBeWrittenRefusesTheSave)
{
    struct write_failure_case {
        const char *what;
        std::function<void()> break_it, mend_it;
        std::string user;
        std::string named_file;
    };
    const write_failure_case cases[] = {
        {"pap-secrets is a directory",
         [] { unlink(PAP_SECRETS_FILE); ASSERT_EQ(mkdir(PAP_SECRETS_FILE, 0700), 0); },
         [] { rmdir(PAP_SECRETS_FILE); write_file(PAP_SECRETS_FILE, PAP_BEFORE); }, "bob", PAP_SECRETS_FILE},
        {"/etc/ppp read-only",
         [] {
             ASSERT_EQ(mount("/etc/ppp", "/etc/ppp", nullptr, MS_BIND, nullptr), 0);
             ASSERT_EQ(mount(nullptr, "/etc/ppp", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         [] { ASSERT_EQ(umount("/etc/ppp"), 0); }, "amy", PEERS + "home"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.break_it();
        gtk_entry_set_text(GTK_ENTRY(user_entry), c.user.c_str());
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "typed pw");
        auto [answer, p, seen] = save_answering_dialog();
        c.mend_it();
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(ppp_conf.username, "bob");
        EXPECT_EQ(ppp_conf.passwd, "pw one");
        EXPECT_EQ(ppp_conf.adslname, "home");
        EXPECT_EQ(form_user(), c.user);
        EXPECT_EQ(form_password(), "typed pw");
        EXPECT_EQ(seen.shown, 1);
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
        EXPECT_EQ(ppp_conf.passwd, "typed pw");
        ASSERT_NO_FATAL_FAILURE(SetUp());
    }
}

} // namespace
