// SPDX-License-Identifier: GPL-2.0-or-later
// message_dialog answered the ways a user (or its own timer) can answer it,
// and auto_ok on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gdk/gdkkeysyms.h>

#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// Opens real dialogs through message_dialog and show_no_helper and plays the user from GLib
// timeouts, because both calls return only once their dialog has ended. A test puts the wanted
// answer in a probe; a 20 ms poll finds the dialog, records its look in that probe and answers,
// while a 15 s watchdog ends a dialog left open. After the call the test compares the result and
// the recorded look. The probe sits on the test's stack and both timers point at it. The auto_ok
// test needs no dialog and calls the function directly.
enum class answer { none, ok, cancel, close, escape };

// What the test saw of the running dialog, and how it answered.
struct probe {
    // With none the poll only looks, so the dialog has to end by its own timer or by the watchdog.
    answer how = answer::none;
    bool seen = false;
    std::string label;
    // One "label=response" string for each button, sorted, such as "gtk-cancel=1" before
    // "gtk-ok=2".
    std::vector<std::string> buttons;
    GtkButtonBoxStyle layout = GTK_BUTTONBOX_DEFAULT_STYLE;
    GtkWindowPosition position = GTK_WIN_POS_NONE;
    bool resizable = true;
    bool modal = false;
    // Outlives the widget it names: after the call it serves only as an address to search timer
    // sources for and must not be dereferenced.
    GtkWidget *ok_button = nullptr;
    // Source id of the pending watchdog, or 0 once it has fired.
    guint watchdog = 0;
};

void look_at(probe &p, GtkWidget *dialog)
{
    p.seen = true;
    p.label = ui_dialog_text(dialog);
    GtkWidget *actions = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    GList *kids = gtk_container_get_children(GTK_CONTAINER(actions));
    for (GList *l = kids; l != nullptr; l = l->next) {
        GtkWidget *b = GTK_WIDGET(l->data);
        // For a stock button GTK returns the stock id, not the translated text, so the comparison
        // holds in every language.
        std::string stock = gtk_button_get_label(GTK_BUTTON(b));
        if (stock == GTK_STOCK_OK)
            p.ok_button = b;
        p.buttons.push_back(stock + "=" +
                            std::to_string(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), b)));
    }
    // Frees the list cells only; the buttons still belong to the action area.
    g_list_free(kids);
    std::sort(p.buttons.begin(), p.buttons.end());
    p.layout = gtk_button_box_get_layout(GTK_BUTTON_BOX(actions));
    // gtk_window_get_position would give coordinates; the placement rule can be read only as a
    // property.
    g_object_get(dialog, "window-position", &p.position, nullptr);
    p.resizable = gtk_window_get_resizable(GTK_WINDOW(dialog));
    p.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
}

// Polls until the dialog is on screen, looks at it, then answers.
gboolean answer_dialog(gpointer data)
{
    auto &p = *static_cast<probe *>(data);
    GtkWidget *dialog = ui_find_dialog();
    // Not on screen yet: TRUE keeps the timeout for another try 20 ms later.
    if (dialog == nullptr)
        return TRUE;
    // Has to come before the answer, which ends the dialog and takes its widgets away.
    look_at(p, dialog);
    switch (p.how) {
    case answer::none: break;
    case answer::ok: EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok)); break;
    case answer::cancel: EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::cancel)); break;
    case answer::close: ui_answer_dialog(dialog, ui_answer::closed); break;
    // Activates the key binding on the dialog itself, so neither an X key event nor keyboard focus
    // is needed.
    case answer::escape: gtk_bindings_activate(GTK_OBJECT(dialog), GDK_Escape, GdkModifierType(0)); break;
    }
    return FALSE;
}

// Ends a dialog nobody answered, so a broken dialog fails instead of hanging.
gboolean watchdog(gpointer data)
{
    auto &p = *static_cast<probe *>(data);
    // Returning FALSE removes this source, so the id is cleared to keep the caller from removing
    // it a second time.
    p.watchdog = 0;
    if (GtkWidget *dialog = ui_find_dialog())
        gtk_dialog_response(GTK_DIALOG(dialog), 99);
    return FALSE;
}

// Both timers are set before message_dialog, since nothing after that call runs until the dialog
// has ended. 99, the watchdog's response, is none of the results the tests expect (2, 1 or -4).
int run_dialog(probe &p, const char *text, unsigned delay, bool with_cancel)
{
    g_timeout_add(20, answer_dialog, &p);
    p.watchdog = g_timeout_add_seconds(15, watchdog, &p);
    int r = static_cast<int>(message_dialog(text, delay, with_cancel));
    // The watchdog is still pending here. Left in place, it would later write to a probe that has
    // gone out of scope.
    if (p.watchdog != 0)
        g_source_remove(p.watchdog);
    return r;
}

// Each way of ending has its number: 2 for OK, 1 for Cancel and -4, GTK_RESPONSE_DELETE_EVENT, for
// both the window manager's close and Escape.
TEST(MessageDialog, AnswersByHowItEnded)
{
    struct dialog_case { const char *name; const char *text; bool cancel; answer how; int expected; };
    const dialog_case cases[] = {
        {"OK", "Connect again?", true, answer::ok, 2},
        {"Cancel", "Connect again?", true, answer::cancel, 1},
        {"closed by the window manager", "Connect again?", true, answer::close, -4},
        {"Escape", "Connect again?", true, answer::escape, -4},
        {"closed without Cancel", "Connection failed", false, answer::close, -4},
        {"OK alone", "Connection failed", false, answer::ok, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        probe p;
        p.how = c.how;
        EXPECT_EQ(run_dialog(p, c.text, 0, c.cancel), c.expected);
        // Stops the test here if the poll never met the dialog, as the probe would then hold only
        // its defaults.
        ASSERT_TRUE(p.seen);
        EXPECT_EQ(p.label, c.text);
        std::vector<std::string> want = {"gtk-ok=2"};
        if (c.cancel)
            want = {"gtk-cancel=1", "gtk-ok=2"};
        EXPECT_EQ(p.buttons, want);
        EXPECT_EQ(p.layout, GTK_BUTTONBOX_CENTER);
        EXPECT_EQ(p.position, GTK_WIN_POS_CENTER_ALWAYS);
        EXPECT_FALSE(p.resizable);
        EXPECT_TRUE(p.modal);
        EXPECT_EQ(ui_find_dialog(), nullptr) << "the dialog outlived its call";
    }
}

TEST(MessageDialog, ShowsTheWordLabelWithoutText)
{
    probe p;
    p.how = answer::ok;
    EXPECT_EQ(run_dialog(p, nullptr, 0, false), 2);
    EXPECT_EQ(p.label, "label");
    EXPECT_EQ(p.buttons, std::vector<std::string>{"gtk-ok=2"});
}

TEST(MessageDialog, PressesOkByItselfAfterTheDelay)
{
    probe p;   // looks, never answers
    // Nobody answers, so 2 has to come from the dialog's own timer.
    EXPECT_EQ(run_dialog(p, "Ready to use", 1, true), 2);
    EXPECT_TRUE(p.seen);
    ASSERT_NE(p.ok_button, nullptr);
    // Searches the default main context for a timeout whose user data is the OK button; one that
    // had fired and stayed would be found here.
    EXPECT_EQ(g_main_context_find_source_by_funcs_user_data(nullptr, &g_timeout_funcs, p.ok_button),
              nullptr);
}

TEST(MessageDialog, AnswerBeforeTheDelayTakesTheTimerAway)
{
    probe p;
    p.how = answer::cancel;
    // Cancel arrives while the delay is still running: the result is 1, not the 2 that the timer's
    // OK would give.
    EXPECT_EQ(run_dialog(p, "Connect again?", 3, true), 1);
    ASSERT_NE(p.ok_button, nullptr);
    // The OK button is gone with the dialog: no timer may still point at it.
    EXPECT_EQ(g_main_context_find_source_by_funcs_user_data(nullptr, &g_timeout_funcs, p.ok_button),
              nullptr);
}

void count_click(GtkButton *, gpointer data)
{
    ++*static_cast<int *>(data);
}

TEST(AutoOk, ClicksOnlyAButtonAndFiresOnce)
{
    GtkWidget *label = gtk_label_new("not a button");
    // Takes over the floating reference, so the widget stays valid until the unref at the end.
    g_object_ref_sink(label);
    EXPECT_FALSE(auto_ok(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "not a button");
    EXPECT_FALSE(auto_ok(nullptr));

    GtkWidget *button = gtk_button_new_with_label("OK");
    g_object_ref_sink(button);
    int clicks = 0;
    g_signal_connect(button, "clicked", G_CALLBACK(count_click), &clicks);
    // FALSE is what a GLib timeout returns to be removed, so a click happens once. The handler
    // runs inside this call, and the count can be checked without a main loop.
    EXPECT_FALSE(auto_ok(button));
    EXPECT_EQ(clicks, 1);

    gtk_widget_destroy(button);
    g_object_unref(button);
    gtk_widget_destroy(label);
    g_object_unref(label);
}

} // namespace

// Windows that have no helper say how to start the dialer that has one, in
// the user's language, the user's own name in the command that adds him to
// dip; OK alone ends the dialog.
TEST(MessageDialog, NoHelperSaysHowToStartTheDialer)
{
    const std::string user = g_get_user_name();
    struct language_case { const char *locale; std::string text; };
    const language_case cases[] = {
        {"en_US.UTF-8",
         "This window cannot dial: it was started without corvane-launch."
         "Start the dialer with the command corvane-launch, or from the desktop's menu. "
         "Only members of the group dip may start it: root adds you with \"adduser " + user +
             " dip\", and the change holds from your next login."},
        {"zh_CN.UTF-8",
         "此窗口无法拨号：它不是由 corvane-launch 启动的。"
         "请用命令 corvane-launch 或从桌面菜单启动拨号程序。只有 dip 组的成员可以启动它："
         "请 root 执行“adduser " + user + " dip”把你加入该组，下次登录后生效。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        // Chosen before the dialog is built, so that its text comes from this language.
        ui_use_catalogue(c.locale);
        probe p;
        p.how = answer::ok;
        // The same two timers as in run_dialog, set by hand because show_no_helper is called in
        // place of message_dialog.
        g_timeout_add(20, answer_dialog, &p);
        p.watchdog = g_timeout_add_seconds(15, watchdog, &p);
        show_no_helper();
        if (p.watchdog != 0)
            g_source_remove(p.watchdog);
        ASSERT_TRUE(p.seen);
        EXPECT_EQ(p.label, c.text);
        EXPECT_EQ(p.buttons, std::vector<std::string>{"gtk-ok=2"});
    }
    // The language outlasts this test, so English is put back for those that follow.
    ui_use_catalogue("en_US.UTF-8");
}
