// SPDX-License-Identifier: GPL-2.0-or-later
// The tray icon's click and menu, closing the windows and "Disconn", with
// the online test pointed at a fixture table and the recording pppd/poff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/last_stored.h"
#include "client/settings.h"
#include "connection/connection.h"
#include "support/conn_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// GTK updates this state when it handles the window's focus events, not at the moment a window is
// presented or hidden, so the tests poll it through wait_until.
bool is_active(GtkWidget *w)
{
    return gtk_window_is_active(GTK_WINDOW(w));
}

// The windows are built once and shared by the tests in the suite, so none of them may be
// destroyed on the way. SetUp puts the form, the recorded calls, the session and the icon back to
// a known start, and TearDown hides the windows. other_window stands in for a foreign program that
// can take the keyboard focus from the main window.
class Tray : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ui_build_windows();
        other_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(other_window), "another program");
        gtk_widget_set_size_request(other_window, 200, 100);
    }
    void SetUp() override
    {
        ui_fill_form("traytest", "bob", "pw");
        clear_stub_calls();
        ui_set_session(false);
        // A known stock image here lets a test tell whether its action changed the icon.
        gtk_status_icon_set_from_stock(status_icon, GTK_STOCK_NETWORK);
    }
    void TearDown() override
    {
        if (GtkWidget *menu = ui_find_popup_menu())
            gtk_menu_popdown(GTK_MENU(menu));
        conn_test::stop_log_watcher();
        // A connect's pppd runs on, detached, as pppd does: its attempt is
        // over with the test, so its end is nothing to tell.
        conn_test::forget_attempt();
        conn_test::end_stub_pppds();
        for (GtkWidget *w : {main_window, status_window, other_window})
            gtk_widget_hide(w);
        // Hiding takes effect on the focus only once the events are handled. Without this wait the
        // next test could still find the main window active, and a first tray click would then
        // hide it instead of showing it.
        wait_until([] { return !gtk_widget_get_mapped(main_window) && !is_active(main_window); });
    }
    static GtkWidget *other_window;
};
GtkWidget *Tray::other_window;


// Returns void because ASSERT_TRUE leaves the function with a plain return.
void make_active(GtkWidget *w)
{
    gtk_window_present(GTK_WINDOW(w));
    ASSERT_TRUE(wait_until([w] { return is_active(w); })) << gtk_window_get_title(GTK_WINDOW(w));
}

int page()
{
    return gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook));
}

// poff ran, and only for the active profile.
bool hung_up()
{
    std::vector<std::string> calls = stub_calls("poff");
    // The loop below would accept an empty list, so a poff that did not run has to be ruled out
    // first. Repeated calls pass: with traytest as the active profile, "[traytest]" twice is true,
    // while one call with another name or a further argument makes it false.
    if (calls.empty())
        return false;
    for (const auto &c : calls)
        if (c != "[" + last_stored_to_set().adslname + "]")
            return false;
    return true;
}

TEST_F(Tray, ClickShowsOnNetstatusThenHides)
{
    // Starts away from page 2, so that finding page 2 afterwards shows that the click switched to
    // it.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
    on_tray_activate(status_icon, nullptr);
    EXPECT_TRUE(wait_until([] { return is_active(main_window); }));
    EXPECT_EQ(page(), 2);

    on_tray_activate(status_icon, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(main_window));
}

TEST_F(Tray, ClickRaisesAWindowThatLostTheKeyboard)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
    make_active(main_window);
    // Leaves the main window visible but not active. The click has to go by the keyboard focus:
    // going by visibility it would hide the window here.
    make_active(other_window);
    ASSERT_TRUE(gtk_widget_get_visible(main_window));
    ASSERT_FALSE(is_active(main_window));
    on_tray_activate(status_icon, nullptr);
    EXPECT_TRUE(wait_until([] { return is_active(main_window); }));
    EXPECT_EQ(page(), 2);
}

TEST_F(Tray, ShowItemKeepsThePageAndHideItemHides)
{
    // Page 3 differs from page 2, which a tray click selects, so a switch by the show item would
    // be noticed. The handler's data picks the direction: 0 shows, -1 hides.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 3);
    on_show_item(nullptr, GINT_TO_POINTER(0));
    EXPECT_TRUE(wait_until([] { return is_active(main_window); }));
    EXPECT_EQ(page(), 3);
    on_show_item(nullptr, GINT_TO_POINTER(-1));
    EXPECT_FALSE(gtk_widget_get_visible(main_window));
}

// The widget pointer is borrowed from the menu and is good only until the next popup frees that
// menu.
struct menu_item {
    std::string text;
    GtkWidget *widget;
};

std::vector<menu_item> items_of(GtkWidget *menu)
{
    std::vector<menu_item> out;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList *l = kids; l != nullptr; l = l->next) {
        GtkWidget *item = GTK_WIDGET(l->data);
        GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
        // gtk_label_get_label keeps the underscore of the mnemonic, which gtk_label_get_text would
        // drop. The marks added below let one string comparison cover mnemonic and visibility too:
        // a hidden quit item would read "_Quit (hidden)".
        std::string text = GTK_IS_SEPARATOR_MENU_ITEM(item) ? "----"
                           : GTK_IS_LABEL(label)          ? gtk_label_get_label(GTK_LABEL(label))
                                                          : "?";
        if (GTK_IS_LABEL(label) && !gtk_label_get_use_underline(GTK_LABEL(label)))
            text += " (no mnemonic)";
        if (!gtk_widget_get_visible(item))
            text += " (hidden)";
        out.push_back({text, item});
    }
    // Frees the list alone; the items still belong to the menu.
    g_list_free(kids);
    return out;
}

GtkWidget *popup()
{
    on_tray_popup(status_icon, 3, 0, nullptr);
    GtkWidget *menu = nullptr;
    // The condition also stores what it finds, so the result is null if no menu appears in time;
    // callers that use the items assert on it first.
    wait_until([&] { return (menu = ui_find_popup_menu()) != nullptr; });
    return menu;
}

// Function and data must both match on the same handler. The signal id and detail are passed as 0
// and ignored, since the mask does not ask for them.
bool carries(GtkWidget *item, gpointer handler, gint flag)
{
    return g_signal_handler_find(item, GSignalMatchType(G_SIGNAL_MATCH_FUNC | G_SIGNAL_MATCH_DATA), 0,
                                 0, nullptr, handler, GINT_TO_POINTER(flag)) != 0;
}

TEST_F(Tray, MenuReadsTheStateWhenItOpens)
{
    struct menu_case { bool session, active; const char *first, *second; gint flag1, flag2; };
    // The session alone decides the first item and the focus alone the second, so the four rows
    // cover each combination. A flag of -1 goes with the undoing action: online but not active
    // gives "_Disconnect" with -1 and "_Show" with 0.
    const menu_case cases[] = {
        {false, false, "_Connect", "_Show", 0, 0},
        {true, false, "_Disconnect", "_Show", -1, 0},
        {false, true, "_Connect", "_Hide", 0, -1},
        {true, true, "_Disconnect", "_Hide", -1, -1},
    };
    // Each menu is built anew, and the one before it is freed then:
    // destroyed and finalized too (its data released with it), not only
    // disposed. A menu that was freed cannot have been used twice.
    std::vector<char> freed(std::size(cases) + 1, 0);
    // GObject runs the destroy notify of attached data at finalization, which is what sets the
    // flag. The vector is not resized afterwards, so the address handed over stays good.
    auto watch = [&](GtkWidget *menu, std::size_t i) {
        g_object_set_data_full(G_OBJECT(menu), "tray-test-freed", &freed[i],
                               [](gpointer flag) { *static_cast<char *>(flag) = 1; });
    };
    std::size_t i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        ui_set_session(c.session);
        if (c.active) {
            make_active(main_window);
        } else {
            gtk_widget_hide(main_window);
            ASSERT_TRUE(wait_until([] { return !is_active(main_window); }));
        }
        GtkWidget *menu = popup();
        ASSERT_NE(menu, nullptr);
        // Checked after the popup, because it is the opening of a new menu that releases the one
        // before.
        if (i > 0) {
            EXPECT_TRUE(freed[i - 1]) << "the menu before was kept";
        }
        watch(menu, i++);
        std::vector<menu_item> items = items_of(menu);
        ASSERT_EQ(items.size(), 4u);
        EXPECT_EQ(items[0].text, c.first);
        EXPECT_EQ(items[1].text, c.second);
        EXPECT_EQ(items[2].text, "----");
        EXPECT_EQ(items[3].text, "_Quit");
        EXPECT_TRUE(carries(items[0].widget, (gpointer)on_connect_item, c.flag1));
        EXPECT_TRUE(carries(items[1].widget, (gpointer)on_show_item, c.flag2));
        EXPECT_TRUE(carries(items[3].widget, (gpointer)on_quit_item, 0));
        gtk_menu_popdown(GTK_MENU(menu));
    }
    // After four cases i is 4, so freed[3] belongs to the fourth menu, released by this fifth
    // popup. The fifth is not watched, as it may outlive the vector its flag would be written to.
    GtkWidget *last = popup();
    EXPECT_TRUE(freed[i - 1]) << "the menu before was kept";
    gtk_menu_popdown(GTK_MENU(last));
}

TEST_F(Tray, DisconnectItemHangsUpWithoutShowingTheWindow)
{
    ui_set_session(true);
    GtkWidget *menu = popup();
    ASSERT_NE(menu, nullptr);
    // Shown beforehand so that the check below can see the item hide it.
    gtk_widget_show(status_window);
    // The flag is what the menu saw: the session ending meanwhile changes nothing.
    ui_set_session(false);
    gtk_menu_item_activate(GTK_MENU_ITEM(items_of(menu)[0].widget));
    EXPECT_TRUE(hung_up()) << testing::PrintToString(stub_calls("poff"));
    EXPECT_TRUE(stub_calls("pppd").empty());
    EXPECT_FALSE(gtk_widget_get_visible(status_window));
    EXPECT_STREQ(gtk_status_icon_get_stock(status_icon), GTK_STOCK_REFRESH);
    EXPECT_FALSE(gtk_widget_get_visible(main_window));
}

// SetUp leaves the session off, so the first item is "_Connect" with flag 0.
TEST_F(Tray, ConnectItemRunsTheWholeConnect)
{
    GtkWidget *menu = popup();
    ASSERT_NE(menu, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(items_of(menu)[0].widget));
    EXPECT_EQ(stub_calls_after("pppd", 1), std::vector<std::string>{"[call][traytest]"});
    EXPECT_TRUE(gtk_widget_get_visible(status_window));
    EXPECT_STREQ(gtk_status_icon_get_stock(status_icon), GTK_STOCK_NETWORK);
}

// There is no session here, yet quitting from the menu still has to run poff.
TEST_F(Tray, QuitItemHangsUpAndQuits)
{
    GtkWidget *menu = popup();
    ASSERT_NE(menu, nullptr);
    GtkWidget *quit = items_of(menu)[3].widget;
    EXPECT_TRUE(ui_runs_to_quit([quit] { gtk_menu_item_activate(GTK_MENU_ITEM(quit)); }));
    EXPECT_TRUE(hung_up());
}

TEST_F(Tray, ClosingTheMainWindowOnlineHidesIt)
{
    make_active(main_window);
    ui_set_session(true);
    EXPECT_FALSE(ui_runs_to_quit([] { ui_send_delete(main_window); }));
    EXPECT_FALSE(gtk_widget_get_visible(main_window));
    EXPECT_TRUE(stub_calls("poff").empty());
    // GTK destroys a window whose delete event no handler stops. The notebook still being its
    // child shows that the event was stopped, and later tests need the same window.
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(main_window)), notebook) << "the window was destroyed";
}

// Differs from the online case only in the session that SetUp turned off: the same delete event
// now ends the program instead of hiding the window.
TEST_F(Tray, ClosingTheMainWindowOfflineHangsUpAndQuits)
{
    make_active(main_window);
    EXPECT_TRUE(ui_runs_to_quit([] { ui_send_delete(main_window); }));
    EXPECT_TRUE(hung_up());
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(main_window)), notebook) << "the window was destroyed";
}

TEST_F(Tray, ClosingTheStatusWindowHangsUpAndQuits)
{
    gtk_widget_show(status_window);
    ASSERT_TRUE(wait_until([] { return gtk_widget_get_mapped(status_window) != 0; }));
    EXPECT_TRUE(ui_runs_to_quit([] { ui_send_delete(status_window); }));
    EXPECT_FALSE(gtk_widget_get_visible(status_window));
    EXPECT_TRUE(hung_up());
    EXPECT_NE(gtk_bin_get_child(GTK_BIN(status_window)), nullptr);
}

TEST_F(Tray, DisconnHangsUpOnlyWithASessionAndQuits)
{
    GtkWidget *disconn = ui_find_button(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0), "Disconn");
    ASSERT_NE(disconn, nullptr);
    for (bool session : {false, true}) {
        SCOPED_TRACE(session ? "with a session" : "without a session");
        // Cleared in each round, so that a poff recorded in one cannot count for the other.
        clear_stub_calls();
        ui_set_session(session);
        output_capture out(1);
        EXPECT_TRUE(ui_runs_to_quit([disconn] { gtk_button_clicked(GTK_BUTTON(disconn)); }));
        std::string printed = out.text();
        EXPECT_EQ(hung_up(), session);
        // With a session other output comes before the message, so only the ending is compared,
        // and its leading newline makes sure the message starts a line of its own. Without one the
        // message must be all that is printed.
        if (session) {
            EXPECT_TRUE(g_str_has_suffix(printed.c_str(), "\nquit for cancled !\n")) << printed;
        } else {
            EXPECT_EQ(printed, "quit for cancled !\n");
        }
    }
}

} // namespace
