// SPDX-License-Identifier: GPL-2.0-or-later
// The main window's key filter: Enter connects from the form, the quitting
// keys end the main loop, shell-special characters never reach the fields.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>

#include <string>
#include <vector>

#include "connection/connection.h"
#include "support/conn_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// Checks on_key_press in two ways: called directly with a made-up event for each row of a table,
// and reached by keys sent to the shown window while the user entry has the focus. Outcomes are
// read from the return value, from whether the main loop was quit and from the recorded pppd runs.
// The windows are globals built once per suite, so SetUp and TearDown must bring the page, the
// session, the pppd stubs and the status window back to a known state around each case.
class KeyFilter : public testing::Test {
protected:
    // KeysInTheWindow inherits this, so it runs for that suite too. The profile name filled in
    // here is the one the expected pppd call carries.
    static void SetUpTestSuite()
    {
        ui_build_windows();
        ui_fill_form("keytest", "alice", "secret");
    }
    void SetUp() override
    {
        clear_stub_calls();
        ui_set_session(false);
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
    }
    // A connect starts the log watcher and a pppd that runs on, and swaps
    // the windows: undo all so the next case starts alike.
    void TearDown() override
    {
        conn_test::stop_log_watcher();
        conn_test::forget_attempt();
        conn_test::end_stub_pppds();
        gtk_widget_hide(status_window);
    }
};

// One recorded run with its two arguments, each in brackets: pppd call keytest.
const std::vector<std::string> dialled = {"[call][keytest]"};
const std::vector<std::string> not_dialled;

struct key_case {
    const char *name;
    guint keyval;
    int page;
    bool session;
    // TRUE means the filter consumed the key, FALSE that it goes on to the focused widget.
    gboolean result;
    bool quits;
    bool connects;
};

// Several rows pin down that only the low byte of the key value counts. Return is 0xff0d, so 0x00d
// connects as well; Delete is 0xffff, so ydiaeresis (0x00ff) quits; the bar is 0x7c, so 0xff7c is
// swallowed. Keypad Enter is 0xff8d, whose low byte 0x8d matches nothing.
const key_case key_cases[] = {
    {"Return on the form", GDK_Return, 0, false, TRUE, false, true},
    {"Linefeed on the form", GDK_Linefeed, 0, false, TRUE, false, true},
    {"low byte 0x0d of another key", 0x00d, 0, false, TRUE, false, true},
    {"Return with a session up", GDK_Return, 0, true, FALSE, false, false},
    {"Return on Seting", GDK_Return, 1, false, FALSE, false, false},
    {"Return on Netstatus", GDK_Return, 2, false, FALSE, false, false},
    {"Linefeed on About", GDK_Linefeed, 3, false, FALSE, false, false},
    {"keypad Enter", GDK_KP_Enter, 0, false, FALSE, false, false},
    {"Escape", GDK_Escape, 0, false, FALSE, true, false},
    {"Delete", GDK_Delete, 2, false, FALSE, true, false},
    {"keypad Delete", GDK_KP_Delete, 0, true, FALSE, true, false},
    {"ydiaeresis shares Delete's low byte", GDK_ydiaeresis, 0, false, FALSE, true, false},
    {"ampersand", GDK_ampersand, 0, false, TRUE, false, false},
    {"asterisk", GDK_asterisk, 0, false, TRUE, false, false},
    {"semicolon", GDK_semicolon, 1, false, TRUE, false, false},
    {"less", GDK_less, 0, false, TRUE, false, false},
    {"greater", GDK_greater, 0, false, TRUE, false, false},
    {"question", GDK_question, 0, false, TRUE, false, false},
    {"bar", GDK_bar, 0, false, TRUE, false, false},
    {"another key with the bar's low byte", 0xff7c, 0, false, TRUE, false, false},
    {"a plain letter", GDK_a, 0, false, FALSE, false, false},
    {"Tab", GDK_Tab, 0, false, FALSE, false, false},
};

TEST_F(KeyFilter, EveryRowOfTheTable)
{
    for (const key_case &c : key_cases) {
        SCOPED_TRACE(c.name);
        // Called by hand, with TearDown at the end of the loop, so that a row that connected
        // leaves nothing to the next. The row's page and session are set afterwards because SetUp
        // resets both.
        SetUp();
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), c.page);
        ui_set_session(c.session);
        GdkEventKey ev = ui_key_event(main_window, c.keyval);
        // Neither TRUE nor FALSE, so a handler that never ran fails the comparison.
        gboolean result = -1;
        bool quit = ui_runs_to_quit([&] { result = on_key_press(main_window, &ev, notebook); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(quit, c.quits);
        EXPECT_EQ(stub_calls_after("pppd", c.connects ? 1 : 0), c.connects ? dialled : not_dialled);
        if (c.connects) {
            EXPECT_FALSE(gtk_widget_get_visible(main_window));
            EXPECT_TRUE(gtk_widget_get_visible(status_window));
        }
        TearDown();
    }
}

void count(GtkWidget *, gpointer n)
{
    ++*static_cast<int *>(n);
}

// Sends keys through the window instead of calling the handler, so what the filter lets pass
// really arrives in the entry.
class KeysInTheWindow : public KeyFilter {
protected:
    void SetUp() override
    {
        KeyFilter::SetUp();
        gtk_widget_show(main_window);
        ASSERT_TRUE(wait_until([] { return gtk_widget_get_mapped(main_window) != 0; }));
        gtk_window_set_focus(GTK_WINDOW(main_window), user_entry);
        // Drops the "alice" of the form, so the tests can compare the whole text with what was
        // typed.
        gtk_entry_set_text(GTK_ENTRY(user_entry), "");
    }
    void TearDown() override
    {
        KeyFilter::TearDown();
        // The tests change the user entry and the windows are shared, so the form is filled again
        // for the next one.
        ui_fill_form("keytest", "alice", "secret");
        gtk_widget_hide(main_window);
    }
};

TEST_F(KeysInTheWindow, ShellCharactersNeverReachTheFocusedEntry)
{
    // Seven characters under three modifier states: 21 key presses, none of which may leave a
    // trace.
    for (guint state : {0u, guint(GDK_SHIFT_MASK), guint(GDK_CONTROL_MASK | GDK_SHIFT_MASK)})
        for (guint key : {GDK_ampersand, GDK_asterisk, GDK_semicolon, GDK_less, GDK_greater,
                          GDK_question, GDK_bar})
            ui_send_key(main_window, key, state);
    // These two letters prove that the entry had the focus and took keys; without them an empty
    // text could also mean that nothing arrived.
    ui_send_key(main_window, GDK_a);
    ui_send_key(main_window, GDK_b, GDK_SHIFT_MASK);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(user_entry)), "ab");
}

TEST_F(KeysInTheWindow, PastedTextIsNotFiltered)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "x&y|z", -1);
    g_signal_emit_by_name(user_entry, "paste-clipboard");
    // The clipboard's text reaches the entry through the main loop, so it has to be waited for.
    EXPECT_TRUE(wait_until([] { return g_strcmp0(gtk_entry_get_text(GTK_ENTRY(user_entry)), "x&y|z") == 0; }))
        << gtk_entry_get_text(GTK_ENTRY(user_entry));
}

TEST_F(KeysInTheWindow, EnterConnectsAndIsConsumedOnlyWithoutASession)
{
    int activations = 0;
    gulong id = g_signal_connect(user_entry, "activate", G_CALLBACK(count), &activations);
    // SetUp emptied the user name; the connect below needs a complete form.
    ui_fill_form("keytest", "alice", "secret");

    ui_set_session(true);
    ui_send_key(main_window, GDK_Return);
    EXPECT_EQ(activations, 1) << "with a session Enter goes on to the entry";
    EXPECT_TRUE(stub_calls("pppd").empty());

    ui_set_session(false);
    ui_send_key(main_window, GDK_Return);
    // Still 1 from the Enter sent during the session: this one was consumed before the entry could
    // activate.
    EXPECT_EQ(activations, 1) << "the connecting Enter reached the entry";
    EXPECT_EQ(stub_calls_after("pppd", 1), dialled);
    // The handler points at a local counter, while the entry lives on after this test.
    g_signal_handler_disconnect(user_entry, id);
}

TEST_F(KeysInTheWindow, EscapeQuitsWhileTyping)
{
    // Puts text in the focused entry first, so that Escape is tried in the middle of input.
    ui_send_key(main_window, GDK_a);
    EXPECT_TRUE(ui_runs_to_quit([] { ui_send_key(main_window, GDK_Escape); }));
    EXPECT_TRUE(stub_calls("poff").empty()) << "Escape quits without hanging up";
}

} // namespace
