// SPDX-License-Identifier: GPL-2.0-or-later
// The settings page: its widgets, and which helper script each action runs,
// with which arguments, waited for or not, and the lines it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "corvane_paths.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

const std::string scripts = std::string(SCRIPTS_FOLDER) + "/";
const char *const GATED = "/tmp/ui-gated";   // scripts wait for the gate
const char *const GATE = "/tmp/ui-gate";

// Puts a wrapper in front of the sandbox's recording stub: while GATED exists
// the script waits (at most a minute) for GATE before it records its call, so a
// run not waited for is seen running on after the handler returned; else it
// records only after a short pause, so a waited run is seen complete.
void install_slow_recorder(const std::string &name)
{
    std::string recorder = "/tmp/stubs/" + name + ".bin";
    if (!file_exists(recorder)) {
        std::string stub = read_file(scripts + name);
        ASSERT_NE(stub.find("/tmp/stubs/"), std::string::npos) << "not the sandbox's recorder";
        write_file(recorder, stub);
        chmod(recorder.c_str(), 0755);
    }
    write_file(scripts + name,
               "#!/bin/sh\n"
               "if [ -e " + std::string(GATED) + " ]; then\n"
               "    i=0\n"
               "    while [ ! -e " + GATE + " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
               "else\n"
               "    sleep 0.3\n"
               "fi\n"
               "exec " + recorder + " \"$@\"\n");
    chmod((scripts + name).c_str(), 0755);
}

struct page_widgets {
    GtkWidget *page, *share, *route, *entry;
};

page_widgets &page()
{
    static page_widgets w = [] {
        page_widgets p{};
        ui_use_catalogue("en_US.UTF-8");
        p.page = create_setting_page();
        g_object_ref_sink(p.page);
        p.share = ui_find_button(p.page, "share");
        p.route = ui_find_button(p.page, "set route");
        for (GtkWidget *c : ui_descendants(p.page))
            if (GTK_IS_ENTRY(c))
                p.entry = c;
        return p;
    }();
    return w;
}

// Sets a check button's state without running its handler.
void set_quietly(GtkWidget *button, bool on)
{
    g_signal_handlers_block_matched(button, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    (gpointer)on_setting_toggled, nullptr);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), on);
    g_signal_handlers_unblock_matched(button, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                      (gpointer)on_setting_toggled, nullptr);
}

class SettingsPage : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clear_stub_calls();
        page();   // built before any script is touched: the build runs nothing
        nothing_ran_at_build = stub_calls("share").empty() && stub_calls("defroute").empty();
        install_slow_recorder("share");
        install_slow_recorder("defroute");
    }
    void SetUp() override
    {
        clear_stub_calls();
        unlink(GATED);
        unlink(GATE);
        unlink("/tmp/stubs/defroute.status");
    }
    static bool nothing_ran_at_build;
};
bool SettingsPage::nothing_ran_at_build;

TEST_F(SettingsPage, StartsUncheckedWithTheDefaultGatewayAndRunsNothing)
{
    page_widgets &p = page();
    ASSERT_NE(p.share, nullptr);
    ASSERT_NE(p.route, nullptr);
    ASSERT_NE(p.entry, nullptr);
    EXPECT_TRUE(nothing_ran_at_build);
    EXPECT_TRUE(GTK_IS_FIXED(p.page));
    struct place { GtkWidget *w; int x, y; };
    for (const place &pl : {place{p.share, 60, 20}, place{p.route, 60, 50}, place{p.entry, 85, 80}}) {
        EXPECT_EQ(ui_fixed_position(p.page, pl.w), std::make_pair(pl.x, pl.y));
        EXPECT_TRUE(gtk_widget_get_visible(pl.w));
    }
    EXPECT_TRUE(gtk_widget_get_visible(p.page));
    for (GtkWidget *b : {p.share, p.route}) {
        EXPECT_TRUE(GTK_IS_CHECK_BUTTON(b));
        EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(b)));
        EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)));
    }
    EXPECT_STREQ(default_gateway(), "ppp");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(p.entry)), "ppp");
    EXPECT_EQ(gtk_entry_get_max_length(GTK_ENTRY(p.entry)), 15);
    EXPECT_EQ(gtk_entry_get_width_chars(GTK_ENTRY(p.entry)), 9);
    EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(p.entry)));
}

TEST_F(SettingsPage, GatewayEntryRefusesASixteenthCharacter)
{
    GtkWidget *entry = page().entry;
    gtk_entry_set_text(GTK_ENTRY(entry), "192.168.100.254");
    gint pos = 15;
    gtk_editable_insert_text(GTK_EDITABLE(entry), "9", 1, &pos);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "192.168.100.254");
    gtk_entry_set_text(GTK_ENTRY(entry), default_gateway());
}

enum class act { check_share, uncheck_share, check_route, uncheck_route, enter };

struct page_case {
    const char *name;
    act action;
    const char *gateway;      // entry text before the action
    int defroute_status;      // what the stub script ends with
    const char *script;       // the script expected to run, or nullptr
    const char *call;         // its recorded arguments
    bool waited;
    const char *printed;      // exact standard output of the handler
    int editable;             // entry editable afterwards (-1: not looked at)
};

const page_case cases[] = {
    {"checking share", act::check_share, "ppp", 0, "share", "[on]", false,
     "button 0: share selected .\n", -1},
    {"unchecking share", act::uncheck_share, "ppp", 0, "share", "[off]", false,
     "button 0 :share canceled .\n", -1},
    {"checking set route on the default gateway", act::check_route, "ppp", 0, "defroute",
     "[gw][ppp]", true, "button 1: set route selected .\n", 1},
    // The helper reaps the scripts it runs: a waited run reads the script's
    // own exit status, and a failing route script says so.
    {"a failing route script is waited for", act::check_route, "10.0.0.1", 3,
     "defroute", "[gw][10.0.0.1]", true, "Set gateway failure !\nbutton 1: set route selected .\n",
     1},
    {"checking set route on an empty entry", act::check_route, "", 3, "defroute", "[gw][ppp]",
     false, "button 1: set route selected .\n", 1},
    {"unchecking set route runs nothing", act::uncheck_route, "10.0.0.1", 0, nullptr, nullptr,
     false, "button 1 :set route canceled .\n", 0},
    {"Enter runs with the text even while unchecked", act::enter, "10.0.0.1", 0, "defroute",
     "[gw][10.0.0.1]", true, "", 0},
    {"Enter with blanks and quotes passes one argument", act::enter, "a b 'c\" d;$x", 0,
     "defroute", "[gw][a b 'c\" d;$x]", true, "", 0},
    {"Enter waits for a failing route script", act::enter, "eth1", 1, "defroute", "[gw][eth1]", true,
     "Set gateway failure !\n", 0},
    {"Enter with a route script that ends with status 255", act::enter, "eth1", 255, "defroute",
     "[gw][eth1]", true, "Set gateway failure !\n", 0},
    {"Enter in an empty entry runs nothing", act::enter, "", 0, nullptr, nullptr, false,
     "Nothing be done .\n", 0},
};

void perform(act a)
{
    page_widgets &p = page();
    switch (a) {
    case act::check_share:
        set_quietly(p.share, false);
        gtk_button_clicked(GTK_BUTTON(p.share));
        break;
    case act::uncheck_share:
        set_quietly(p.share, true);
        gtk_button_clicked(GTK_BUTTON(p.share));
        break;
    case act::check_route:
        set_quietly(p.route, false);
        gtk_editable_set_editable(GTK_EDITABLE(p.entry), FALSE);
        gtk_button_clicked(GTK_BUTTON(p.route));
        break;
    case act::uncheck_route:
        set_quietly(p.route, true);
        gtk_editable_set_editable(GTK_EDITABLE(p.entry), TRUE);
        gtk_button_clicked(GTK_BUTTON(p.route));
        break;
    case act::enter:
        set_quietly(p.route, false);
        gtk_editable_set_editable(GTK_EDITABLE(p.entry), FALSE);
        gtk_widget_activate(p.entry);
        break;
    }
}

TEST_F(SettingsPage, EachActionRunsItsScriptAsItMust)
{
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gtk_entry_set_text(GTK_ENTRY(page().entry), c.gateway);
        write_file("/tmp/stubs/defroute.status", std::to_string(c.defroute_status) + "\n");
        if (!c.waited)
            write_file(GATED, "");

        std::string printed;
        {
            output_capture out(1);
            perform(c.action);
            printed = out.text();
        }
        EXPECT_EQ(printed, c.printed);
        std::vector<std::string> share = stub_calls("share"), route = stub_calls("defroute");
        if (c.waited) {
            EXPECT_EQ(route, std::vector<std::string>{c.call}) << "not complete when the handler returned";
        } else {
            EXPECT_TRUE(share.empty() && route.empty()) << "the handler waited for the script";
            write_file(GATE, "");
        }
        if (c.script == nullptr) {
            // Give a wrongly started script the time it needs to show up.
            write_file(GATE, "");
            EXPECT_FALSE(wait_until([] { return !stub_calls("share").empty() ||
                                                !stub_calls("defroute").empty(); }, 700));
        } else {
            std::string name = c.script;
            EXPECT_TRUE(wait_until([&] { return !stub_calls(name).empty(); }));
            EXPECT_EQ(stub_calls(name), std::vector<std::string>{c.call});
        }
        if (c.editable >= 0) {
            EXPECT_EQ(gtk_editable_get_editable(GTK_EDITABLE(page().entry)), c.editable);
        }
    }
    gtk_entry_set_text(GTK_ENTRY(page().entry), default_gateway());
}

} // namespace
