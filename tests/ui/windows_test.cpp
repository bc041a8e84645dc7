// SPDX-License-Identifier: GPL-2.0-or-later
// The two windows as built at start-up: layout, texts, limits, wiring, and
// what a plain show displays.
#include <clocale>

#include <gtest/gtest.h>

#include <libintl.h>

#include "connection/connection.h"
#include "profiles/profiles.h"
#include "stats/stats.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

// What the traffic tick looked like right after the build; the tick itself
// is taken away so that these tests never run the statistics code.
bool tick_armed;
gint64 tick_due_in_us;

class Windows : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A font small enough that every text fits the form as drawn: the
        // places and sizes below are then exactly the drawn ones. How the
        // form grows for larger texts is the texts-fit test's.
        gtk_rc_parse_string("gtk-font-name = \"Sans 4\"\n");
        ui_use_catalogue("en_US.UTF-8");
        main_window = create_main_window();
        status_window = create_status_window();
        GSource *tick = g_main_context_find_source_by_user_data(nullptr, netstatus_label);
        tick_armed = tick != nullptr;
        if (tick != nullptr) {
            tick_due_in_us = g_source_get_ready_time(tick) - g_source_get_time(tick);
            g_source_destroy(tick);
        }
    }
    static GtkWidget *form() { return gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0); }
    static GtkWidget *combo_entry() { return gtk_bin_get_child(GTK_BIN(profile_combo)); }
};

// Types text one character at a time, as the keyboard would.
void type_into(GtkWidget *entry, const std::string &text)
{
    for (char c : text) {
        const char one[2] = {c, '\0'};
        gint pos = gtk_editable_get_position(GTK_EDITABLE(entry));
        gtk_editable_insert_text(GTK_EDITABLE(entry), one, 1, &pos);
        gtk_editable_set_position(GTK_EDITABLE(entry), pos);
    }
}

// Both windows are built hidden, of their drawn size where their texts fit,
// centred on the screen.
void expect_hidden_fixed_window(GtkWidget *window, int width, int height, const char *title)
{
    EXPECT_FALSE(gtk_widget_get_visible(window));
    GtkRequisition wish;
    gtk_widget_size_request(window, &wish);
    EXPECT_EQ(std::make_pair(wish.width, wish.height), std::make_pair(width, height));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), title);
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window)));
    GtkWindowPosition pos;
    g_object_get(window, "window-position", &pos, nullptr);
    EXPECT_EQ(pos, GTK_WIN_POS_CENTER);
}

// A child packed without expanding, filling or padding; answers its pack type.
GtkPackType expect_packed_at_natural_size(GtkWidget *box, GtkWidget *child)
{
    gboolean expand, fill;
    guint padding;
    GtkPackType pack;
    gtk_box_query_child_packing(GTK_BOX(box), child, &expand, &fill, &padding, &pack);
    EXPECT_FALSE(expand);
    EXPECT_FALSE(fill);
    EXPECT_EQ(padding, 0u);
    return pack;
}

std::string shown_text(GtkWidget *entry)
{
    return pango_layout_get_text(gtk_entry_get_layout(GTK_ENTRY(entry)));
}

TEST_F(Windows, MainWindowIsBuiltHiddenWithItsGeometry)
{
    ASSERT_NE(main_window, nullptr);
    expect_hidden_fixed_window(main_window, 300, 170, "ADSL network connecting");
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(main_window)), notebook);
}

TEST_F(Windows, FormWidgetsSitWhereTheFormPutsThem)
{
    struct place { const char *what; GtkWidget *widget; int x, y, w, h; };
    GtkWidget *page = form();
    const place places[] = {
        {"profile_combo", profile_combo, 88, 10, 160, 27},
        {"del", ui_find_button(page, "del"), 250, 10, 20, 24},
        {"user_entry", user_entry, 88, 42, 160, 27},
        {"passwd_entry", passwd_entry, 88, 75, 160, 27},
        {"ADSL Name:", ui_find_label(page, "ADSL Name:"), 8, 10, 80, 24},
        {"User Name:", ui_find_label(page, "User Name:"), 8, 42, 80, 24},
        {"Password:", ui_find_label(page, "Password:"), 8, 75, 80, 24},
        {"connect", ui_find_button(page, "connect"), 75, 105, 60, 28},
        {"Disconn", ui_find_button(page, "Disconn"), 168, 105, 60, 28},
    };
    ASSERT_TRUE(GTK_IS_FIXED(page));
    for (const auto &p : places) {
        SCOPED_TRACE(p.what);
        ASSERT_NE(p.widget, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(p.widget), page);
        EXPECT_EQ(ui_fixed_position(page, p.widget), std::make_pair(p.x, p.y));
        EXPECT_EQ(ui_size_request(p.widget), std::make_pair(p.w, p.h));
    }
    EXPECT_TRUE(gtk_button_get_use_underline(GTK_BUTTON(ui_find_button(page, "del"))));
}

TEST_F(Windows, ConnectButtonsHoldACentredMnemonicLabel)
{
    for (const char *text : {"connect", "Disconn"}) {
        SCOPED_TRACE(text);
        GtkWidget *button = ui_find_button(form(), text);
        ASSERT_NE(button, nullptr);
        GtkWidget *align = gtk_bin_get_child(GTK_BIN(button));
        ASSERT_TRUE(GTK_IS_ALIGNMENT(align));
        gfloat xa, ya, xs, ys;
        g_object_get(align, "xalign", &xa, "yalign", &ya, "xscale", &xs, "yscale", &ys, nullptr);
        EXPECT_FLOAT_EQ(xa, 0.5f);
        EXPECT_FLOAT_EQ(ya, 0.5f);
        EXPECT_FLOAT_EQ(xs, 0.0f);
        EXPECT_FLOAT_EQ(ys, 0.0f);
        GtkWidget *box = gtk_bin_get_child(GTK_BIN(align));
        ASSERT_TRUE(GTK_IS_HBOX(box));
        EXPECT_FALSE(gtk_box_get_homogeneous(GTK_BOX(box)));
        EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), 2);
        GList *kids = gtk_container_get_children(GTK_CONTAINER(box));
        ASSERT_EQ(g_list_length(kids), 1u);
        GtkWidget *label = GTK_WIDGET(kids->data);
        g_list_free(kids);
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_TRUE(gtk_label_get_use_underline(GTK_LABEL(label)));
        EXPECT_EQ(expect_packed_at_natural_size(box, label), GTK_PACK_START);
    }
}

TEST_F(Windows, NotebookHasFourPagesInOrder)
{
    ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)), 4);
    const char *tabs[] = {"normal", "Seting", "Netstatus", "About"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui_tab_text(notebook, i), tabs[i]) << "page " << i;

    GtkWidget *settings = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 1);
    EXPECT_NE(ui_find_button(settings, "share"), nullptr);
    EXPECT_NE(ui_find_button(settings, "set route"), nullptr);

    GtkWidget *net = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 2);
    ASSERT_TRUE(GTK_IS_FIXED(net));
    EXPECT_EQ(gtk_widget_get_parent(netstatus_label), net);
    EXPECT_EQ(ui_fixed_position(net, netstatus_label), std::make_pair(10, 20));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(netstatus_label)), "");
    EXPECT_EQ(ui_size_request(netstatus_label), std::make_pair(-1, -1));

    // The About text scrolls where it is longer than the page.
    GtkWidget *scrolled = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 3);
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    GtkPolicyType across, down;
    gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(scrolled), &across, &down);
    EXPECT_EQ(across, GTK_POLICY_AUTOMATIC);
    EXPECT_EQ(down, GTK_POLICY_AUTOMATIC);
    GtkWidget *about = gtk_bin_get_child(GTK_BIN(scrolled));
    ASSERT_TRUE(GTK_IS_TEXT_VIEW(about));
    EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(about)));
    EXPECT_FALSE(gtk_text_view_get_cursor_visible(GTK_TEXT_VIEW(about)));
}

TEST_F(Windows, TrafficTickIsArmedOnTheNetstatusLabelEveryTwoSeconds)
{
    EXPECT_TRUE(tick_armed);
    // Second timers fire on a whole-second grid, so the first one is due
    // somewhere within the next two seconds and a bit.
    EXPECT_GT(tick_due_in_us, 0);
    EXPECT_LE(tick_due_in_us, 3 * G_USEC_PER_SEC);
}

TEST_F(Windows, AboutPageShowsTheCatalogueText)
{
    GtkWidget *about = gtk_bin_get_child(GTK_BIN(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 3)));
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(about));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar *text = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
    std::string shown = text;
    g_free(text);
    EXPECT_EQ(shown.rfind("corvane: a PPPoE (ADSL) dialer", 0), 0u) << shown;
    EXPECT_NE(shown.find("Netstatus: bytes received and sent"), std::string::npos) << shown;
}

// Tab labels are the notebook's own: it shows them when it is first sized.
bool is_tab_label(GtkWidget *w)
{
    GtkWidget *parent = gtk_widget_get_parent(w);
    if (!GTK_IS_NOTEBOOK(parent))
        return false;
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(parent)); ++i)
        if (gtk_notebook_get_tab_label(GTK_NOTEBOOK(parent),
                                       gtk_notebook_get_nth_page(GTK_NOTEBOOK(parent), i)) == w)
            return true;
    return false;
}

TEST_F(Windows, EveryWidgetInsideIsVisibleButTheWindowsAreNot)
{
    for (GtkWidget *window : {main_window, status_window}) {
        EXPECT_FALSE(gtk_widget_get_visible(window));
        for (GtkWidget *w : ui_descendants(window)) {
            if (!is_tab_label(w)) {
                EXPECT_TRUE(gtk_widget_get_visible(w)) << G_OBJECT_TYPE_NAME(w);
            }
        }
    }
}

TEST_F(Windows, ProfileEntryTakesThirtyTwoCharacters)
{
    GtkWidget *entry = combo_entry();
    // The chooser's own handler belongs to the profiles: only the entry is
    // looked at here.
    g_signal_handlers_block_by_func(profile_combo, (gpointer)on_profile_changed, nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    type_into(entry, std::string(31, 'p'));
    type_into(entry, "q");
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), std::string(31, 'p') + "q");
    type_into(entry, "r");
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))), std::string(31, 'p') + "q");
    gtk_entry_set_text(GTK_ENTRY(entry), "");
    g_signal_handlers_unblock_by_func(profile_combo, (gpointer)on_profile_changed, nullptr);
}

TEST_F(Windows, PasswordShowsBulletsAndUserNameShowsText)
{
    EXPECT_FALSE(gtk_entry_get_visibility(GTK_ENTRY(passwd_entry)));
    EXPECT_EQ(gtk_entry_get_invisible_char(GTK_ENTRY(passwd_entry)), 0x2022u);
    EXPECT_TRUE(gtk_entry_get_visibility(GTK_ENTRY(user_entry)));
    type_into(passwd_entry, "s3cr");
    type_into(user_entry, "alice");
    EXPECT_EQ(shown_text(passwd_entry), "\u2022\u2022\u2022\u2022");
    EXPECT_EQ(shown_text(user_entry), "alice");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(passwd_entry)), "s3cr");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "");
    gtk_entry_set_text(GTK_ENTRY(user_entry), "");
}

TEST_F(Windows, StatusWindowIsBuiltHiddenWithACentredLabel)
{
    ASSERT_NE(status_window, nullptr);
    expect_hidden_fixed_window(status_window, 200, 25, "connection status");

    GtkWidget *box = gtk_bin_get_child(GTK_BIN(status_window));
    ASSERT_TRUE(GTK_IS_VBOX(box));
    EXPECT_FALSE(gtk_box_get_homogeneous(GTK_BOX(box)));
    EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(box)), 0);
    EXPECT_EQ(gtk_widget_get_parent(status_label), box);
    // Untranslated in English: a blank line above the word.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(status_label)), "\nLabel");
    EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(status_label)), GTK_JUSTIFY_CENTER);
    expect_packed_at_natural_size(box, status_label);
}

TEST_F(Windows, SignalsReachTheirHandlers)
{
    struct wire { const char *what; gpointer instance; const char *signal; gpointer handler; gpointer data; };
    GtkWidget *page = form();
    const wire wires[] = {
        {"main delete", main_window, "delete_event", (gpointer)on_main_delete, nullptr},
        {"main keys", main_window, "key-press-event", (gpointer)on_key_press, notebook},
        {"disconn", ui_find_button(page, "Disconn"), "clicked", (gpointer)on_disconn_clicked, nullptr},
        {"connect", ui_find_button(page, "connect"), "clicked", (gpointer)connect_ppp, nullptr},
        {"profile", profile_combo, "changed", (gpointer)on_profile_changed, nullptr},
        {"del", ui_find_button(page, "del"), "clicked", (gpointer)on_del_clicked, nullptr},
        {"status delete", status_window, "delete_event", (gpointer)on_status_delete, nullptr},
    };
    for (const auto &w : wires) {
        SCOPED_TRACE(w.what);
        ASSERT_NE(w.instance, nullptr);
        guint id = g_signal_lookup(w.signal, G_OBJECT_TYPE(w.instance));
        ASSERT_NE(id, 0u);
        gulong h = g_signal_handler_find(w.instance,
                                         GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_FUNC |
                                                          G_SIGNAL_MATCH_DATA),
                                         id, 0, nullptr, w.handler, w.data);
        EXPECT_NE(h, 0u);
    }
}

// Last: shows the window. A plain show, as after a failed "on" start that
// never showed it, must display the whole form and all four tabs.
TEST_F(Windows, ZZPlainShowDisplaysFormAndAllTabs)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
    gtk_widget_show(main_window);
    ASSERT_TRUE(wait_until([] { return gtk_widget_get_mapped(main_window) != 0; }));
    for (int i = 0; i < 4; ++i) {
        GtkWidget *tab = gtk_notebook_get_tab_label(
            GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i));
        EXPECT_TRUE(gtk_widget_get_mapped(tab)) << "tab " << i;
    }
    for (GtkWidget *w : ui_descendants(form()))
        EXPECT_TRUE(gtk_widget_get_mapped(w)) << G_OBJECT_TYPE_NAME(w);
    gtk_widget_hide(main_window);
}

namespace {

std::string about_text()
{
    GtkWidget *view = create_about_page();
    g_object_ref_sink(view);
    GtkTextBuffer *buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(view))));
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buf, &a, &b);
    gchar *t = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
    std::string s = t;
    g_free(t);
    gtk_widget_destroy(view);
    g_object_unref(view);
    return s;
}

std::string tab_texts()
{
    GtkWidget *book = create_notebook(gtk_fixed_new(), gtk_fixed_new());
    g_object_ref_sink(book);
    std::string s = ui_tab_text(book, 0) + "|" + ui_tab_text(book, 1);
    gtk_widget_destroy(book);
    g_object_unref(book);
    return s;
}

} // namespace

// The catalogue decides every text: untranslated, the windows show the
// English texts; in Chinese the tabs and the About text change.
TEST(Catalogue, TextsComeFromTheCatalogue)
{
    ui_use_catalogue(nullptr);
    EXPECT_EQ(about_text().rfind("corvane: a PPPoE (ADSL) dialer for the desktop.\n", 0), 0u);
    EXPECT_EQ(tab_texts(), "normal|Seting");
    ui_use_catalogue("zh_CN.UTF-8");
    EXPECT_EQ(tab_texts(), "常规|设置");
    EXPECT_EQ(about_text().rfind("corvane：桌面 PPPoE", 0), 0u);
    ui_use_catalogue("en_US.UTF-8");
}

// Where no catalogue matches (a minimal Debian's C.UTF-8, a package build's
// C, POSIX, a session with no locale variable at all) gettext looks in
// none, whatever LANGUAGE asks: the windows show the English texts, with
// the installed catalogues in place.
TEST(Catalogue, EnglishWhereNoCatalogueMatches)
{
    // LC_ALL (none: no locale variable at all), and LANGUAGE: none, or a
    // desktop's language list. Under C and POSIX glibc ignores that list
    // even where it names an installed catalogue; under C.UTF-8 glibc 2.36
    // (Debian 12) follows it, so there it names only languages the dialer
    // has no catalogue for.
    struct no_match_case { const char *locale; const char *language; };
    const no_match_case cases[] = {
        {"C", nullptr},       {"C", "zh_CN"},     {"C.UTF-8", nullptr}, {"C.UTF-8", "de:fr"},
        {"POSIX", nullptr},   {"POSIX", "zh_CN"}, {nullptr, nullptr},   {nullptr, "zh_CN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("LC_ALL ") + (c.locale != nullptr ? c.locale : "unset") +
                     ", LANGUAGE " + (c.language != nullptr ? c.language : "unset"));
        ui_use_catalogue("zh_CN.UTF-8");
        ASSERT_EQ(tab_texts(), "常规|设置");
        for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
            g_unsetenv(variable);
        if (c.locale != nullptr)
            g_setenv("LC_ALL", c.locale, TRUE);
        if (c.language != nullptr)
            g_setenv("LANGUAGE", c.language, TRUE);
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        const std::string about = about_text();
        EXPECT_EQ(about.rfind("corvane: a PPPoE (ADSL) dialer for the desktop.\n", 0), 0u) << about;
        EXPECT_NE(about.find("Netstatus: bytes received and sent, and the time online.\n"),
                  std::string::npos);
        EXPECT_EQ(tab_texts(), "normal|Seting");
    }
    ui_use_catalogue("en_US.UTF-8");
}

// Every text the dialer shows has its Chinese form: msgfmt counts none
// untranslated or fuzzy in zh_CN.po.
TEST(Catalogue, EveryTextHasAChineseTranslation)
{
    const char *source = g_getenv("CORVANE_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string command = "msgfmt --statistics -o /dev/null " + std::string(source) + "/po/zh_CN.po";
    gchar *out = nullptr, *err = nullptr;
    gint status = 0;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, &err, &status, nullptr));
    std::string said = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    EXPECT_NE(said.find("translated message"), std::string::npos) << said;
    EXPECT_EQ(said.find("untranslated"), std::string::npos) << said;
    EXPECT_EQ(said.find("fuzzy"), std::string::npos) << said;
}

TEST(NotebookPages, AddingAPageNeedsATabText)
{
    GtkWidget *book = create_notebook(gtk_fixed_new(), gtk_fixed_new());
    g_object_ref_sink(book);
    GtkWidget *page = gtk_fixed_new();
    g_object_ref_sink(page);
    add_notebook_page(book, page, nullptr);
    EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(book)), 2);
    EXPECT_FALSE(gtk_widget_get_visible(page));
    add_notebook_page(book, page, "Extra");
    EXPECT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(book)), 3);
    EXPECT_EQ(ui_tab_text(book, 2), "Extra");
    EXPECT_TRUE(gtk_widget_get_visible(page));
    gtk_widget_destroy(book);
    g_object_unref(book);
    g_object_unref(page);
}

} // namespace
