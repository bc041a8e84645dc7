// SPDX-License-Identifier: GPL-2.0-or-later
// Hostile profile names through every way a name reaches the dialer: typed
// into the chooser (and then connected or deleted), listed from the peers
// directory, loaded, saved, and handed to poff at a hang-up or at exit. None
// of them may read, write or remove a file, start pppd, poff or sed, or show
// more than the one dialog of a refused action.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <glib.h>
#include <gtk/gtk.h>

#include "profiles/last_stored.h"
#include "app/app.h"
#include "app/pid_file_owned.h"
#include "client/settings.h"
#include "connection/connection.h"
#include "profiles/profiles.h"
#include "support/app_helpers.h"
#include "support/conn_helpers.h"
#include "support/profiles_form.h"
#include "support/profiles_helpers.h"
#include "helper/helper.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

const std::string RULE_TEXT =
    "A profile name holds 1 to 32 characters: the letters A to Z and a to z, the digits 0 to 9, "
    "the dot (.), the underscore (_) and the hyphen (-). It does not begin with a dot or a "
    "hyphen.";

struct hostile_name {
    const char *what;
    std::string name;
};

// Every name that can stand in a directory is also planted as a peer file.
const hostile_name hostile_names[] = {
    // poff's echo turns the octal escapes into "\/", its sed doubles the
    // backslash, and the slash then ends its awk pattern: the rest runs.
    {"closes poff's awk pattern", "a\\0134\\057 || system(\"sh p\") #"},
    {"a slash to close the pattern", "a\\/a/ || system(\"sh p\") #"},
    {"pipe: poff signals every process", "a|"},
    {"poff's stop-all option", "-a"},
    {"poff's redial option", "-r"},
    {"single quote", "it's"},
    {"double quotes", "say \"hi\""},
    {"backslash", "back\\slash"},
    {"blank", "two words"},
    {"leading blank", " lead"},
    {"tab", "tab\there"},
    {"line feed", "line\nbreak"},
    {"bell", "bell\a"},
    {"escape", "esc\x1b[31m"},
    {"command substitution", "$(id)"},
    {"glob", "a*"},
    {"beyond ASCII", "caf\xc3\xa9"},
    {"33 characters", std::string(33, 'a')},
    {"leading dot", ".hidden"},
    {"empty", ""},
    {"dot", "."},
    {"dot dot", ".."},
    {"climbs out", "../x"},
    {"two levels", "a/b"},
};

bool can_be_file(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The one line a refusal writes, with the name as GLib escapes it.
std::string refusal_line(const char *who, const std::string &name, const char *what)
{
    gchar *escaped = g_strescape(name.c_str(), nullptr);
    std::string line = std::string(who) + ": \"" + escaped + "\" is not a profile name, " + what +
                       " .\n";
    g_free(escaped);
    return line;
}

// Nothing a terminal would act on: printable ASCII and line ends only.
bool plain_text(const std::string &text)
{
    for (unsigned char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7e))
            return false;
    return true;
}

// Answers every dialog that opens with OK and keeps its text, also inside a
// dialog's own nested main loop.
class dialog_answerer {
public:
    dialog_answerer() { id_ = g_timeout_add(20, step, this); }
    ~dialog_answerer() { g_source_remove(id_); }
    dialog_answerer(const dialog_answerer &) = delete;
    dialog_answerer &operator=(const dialog_answerer &) = delete;
    std::vector<std::string> texts;

private:
    static gboolean step(gpointer self)
    {
        if (GtkWidget *dialog = ui_find_dialog()) {
            static_cast<dialog_answerer *>(self)->texts.push_back(ui_dialog_text(dialog));
            ui_answer_dialog(dialog, ui_answer::ok);
        }
        return TRUE;
    }
    guint id_;
};

class ProfileNames : public ProfileForm {
protected:
    void SetUp() override
    {
        ProfileForm::SetUp();
        ui_use_catalogue("en_US.UTF-8");
        conn_test::make_widgets();
        gtk_widget_show(main_window);
        write_file("/etc/ppp/x", "user \"intruder\"\n");
        write_file(PAP_SECRETS_FILE, "\"intruder\" * \"stolen\"\n");
        write_file(CHAP_SECRETS_FILE, "\"intruder\" * \"stolen\"\n");
        write_file(PEERS + "good", "user \"amy\"\n");
        unlink(PPPD_LOG_FILE);
        clear_stub_calls();
    }

    // Plants the name as a peer file, where it can be one.
    static void plant(const std::string &name)
    {
        if (can_be_file(name))
            write_file(PEERS + name, "user \"intruder\"\n");
    }

    // Types the name one character at a time, as the user would.
    static void type_slowly(const std::string &name)
    {
        type_profile("");
        GtkEditable *entry = GTK_EDITABLE(chooser_entry());
        for (const char *p = name.c_str(); *p; p = g_utf8_next_char(p)) {
            gint at = gtk_editable_get_position(entry);
            gtk_editable_insert_text(entry, p, gint(g_utf8_next_char(p) - p), &at);
            gtk_editable_set_position(entry, at);
            pump_events();
        }
    }

    static void expect_nothing_run()
    {
        EXPECT_TRUE(stub_calls("pppd").empty());
        EXPECT_TRUE(stub_calls("poff").empty());
        EXPECT_FALSE(file_exists(PPPD_LOG_FILE));
    }
};

TEST_F(ProfileNames, TypedLoadsNothingAndAsksNothingUntilAnActionIsRefused)
{
    for (const auto &h : hostile_names) {
        SCOPED_TRACE(h.what);
        SetUp();
        plant(h.name);
        const auto before = snapshot();
        dialog_answerer dialogs;
        auto typed = capture([&] { type_slowly(h.name); });
        ASSERT_EQ(chooser_text(profile_combo), h.name);
        EXPECT_TRUE(dialogs.texts.empty()) << "typing shows no dialog";
        EXPECT_TRUE(plain_text(typed.out + typed.err)) << typed.out << typed.err;

        // Loaded as a profile whose file does not exist.
        gtk_entry_set_text(GTK_ENTRY(user_entry), "stale");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "stale");
        auto loaded = capture([] { load_active_pro(profile_combo); });
        EXPECT_EQ(form_user(), "");
        EXPECT_EQ(form_password(), "");
        EXPECT_EQ(last_stored_to_set().adslname, "dsl-provider");
        EXPECT_EQ(loaded.out, refusal_line("load_active_pro()", h.name, "not loaded"));
        EXPECT_EQ(loaded.err, "");
        EXPECT_TRUE(dialogs.texts.empty());

        auto connect = capture([] { connect_ppp(nullptr, nullptr); });
        EXPECT_EQ(dialogs.texts, std::vector<std::string>{RULE_TEXT});
        EXPECT_EQ(connect.err, refusal_line("connect_ppp()", h.name, "refused"));
        EXPECT_EQ(connect.out, "");
        expect_nothing_run();

        type_profile(h.name);
        auto del = capture([] { on_del_clicked(nullptr, nullptr); });
        EXPECT_EQ(dialogs.texts, (std::vector<std::string>{RULE_TEXT, RULE_TEXT}));
        EXPECT_EQ(del.err, refusal_line("on_del_clicked()", h.name, "refused"));
        EXPECT_EQ(del.out, "");
        EXPECT_EQ(chooser_text(profile_combo), h.name);

        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(gtk_widget_get_visible(main_window));
        EXPECT_FALSE(gtk_widget_get_visible(status_window));
    }
}

TEST_F(ProfileNames, SavingWritesNothing)
{
    for (const auto &h : hostile_names) {
        SCOPED_TRACE(h.what);
        SetUp();
        plant(h.name);
        const auto before = snapshot();
        gtk_entry_set_text(GTK_ENTRY(user_entry), "bob");
        gtk_entry_set_text(GTK_ENTRY(passwd_entry), "pw");
        int saved = 0;
        auto p = capture([&] {
            save_profile("bob", h.name, "");
            saved = save_pro_changed(h.name);
        });
        EXPECT_EQ(saved, -1);
        EXPECT_EQ(p.err, refusal_line("save_profile()", h.name, "nothing saved") +
                             refusal_line("save_pro_changed()", h.name, "nothing saved"));
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(rows(), std::vector<std::string>{});
    }
}

TEST_F(ProfileNames, PeerFilesWithSuchNamesAreNotListed)
{
    std::string expected_err;
    for (const auto &h : hostile_names)
        plant(h.name);
    auto p = capture([] { list_profiles(profile_combo); });
    EXPECT_EQ(rows(), std::vector<std::string>{"good"});
    EXPECT_EQ(last_stored_to_set().adslname, "good");
    EXPECT_EQ(form_user(), "amy");
    // One line each, in directory order, so compared as a set of lines.
    std::vector<std::string> lines = text_lines(p.err);
    std::vector<std::string> expected;
    for (const auto &h : hostile_names)
        if (can_be_file(h.name))
            expected.push_back(refusal_line("list_profiles()", h.name, "not listed"));
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(plain_text(p.out + p.err));
}

TEST_F(ProfileNames, HangingUpRunsNoPoff)
{
    for (const auto &h : hostile_names) {
        SCOPED_TRACE(h.what);
        SetUp();
        last_stored_to_set().adslname = h.name;
        auto p = capture([] { dis_connect(); });
        EXPECT_EQ(p.err, refusal_line("dis_connect()", h.name, "poff is not run"));
        EXPECT_EQ(p.out, "");

        child_result r = run_in_child([] {
            pid_file_owned_to_set() = true;
            My_exit();
            return 0;
        });
        EXPECT_EQ(r.err, refusal_line("run_poff()", h.name, "poff is not run") +
                             "corvane: My_exit was runed .\n");
        expect_nothing_run();
    }
    last_stored_to_set().adslname = "dsl-provider";
}

// The rule's edges: what it lets through reaches pppd and poff unchanged.
TEST_F(ProfileNames, TheRuleAllowsExactlyItsCharacters)
{
    const std::string all = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
    for (const std::string &name :
         {std::string("A"), std::string("dsl-provider"), std::string("a.b_c-9"),
          std::string(32, 'z'), all.substr(0, 32), all.substr(all.size() - 32), std::string("9-."),
          std::string("_x")}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_profile_name(name));
    }
    for (int c = 1; c < 256; ++c) {
        std::string name = "a" + std::string(1, char(c)) + "b";
        EXPECT_EQ(is_profile_name(name), all.find(char(c)) != std::string::npos) << c;
    }
    for (const auto &h : hostile_names) {
        SCOPED_TRACE(h.what);
        EXPECT_FALSE(is_profile_name(h.name));
    }
}

TEST_F(ProfileNames, TheRefusalIsTranslated)
{
    ui_use_catalogue("zh_CN.UTF-8");
    dialog_answerer dialogs;
    type_profile("a|");
    capture([] { connect_ppp(nullptr, nullptr); });
    ui_use_catalogue("en_US.UTF-8");
    ASSERT_EQ(dialogs.texts.size(), 1u);
    EXPECT_EQ(dialogs.texts[0],
              "配置名称由 1 到 32 个字符组成：字母 A 到 Z 和 a 到 z、数字 0 到 9、点（.）、"
              "下划线（_）和连字符（-），且不能以点或连字符开头。");
}

} // namespace
