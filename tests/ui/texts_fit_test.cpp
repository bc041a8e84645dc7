// SPDX-License-Identifier: GPL-2.0-or-later
// Every text of the two windows is shown whole: in English and in Chinese,
// at the desktop's default font and at one a quarter larger (set as a
// user's gtkrc sets it: the font setting, or a style's font), each label
// and button on every page is given at least the room it asks for, the
// form keeps its arrangement, the status window holds every status text,
// and the dialogs with the longest texts hold theirs. A new text that does
// not fit fails here.
#include <gtest/gtest.h>

#include <libintl.h>

#include <functional>
#include <string>
#include <vector>

#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

struct font_case {
    const char *what;
    const char *gtkrc;   // parsed before the windows are built; none: the default
    const char *tag;     // in the names of the screenshots
};

// In this order: an rc setting cannot be taken back, so the default comes
// first, and the style case puts the setting back to the default font so
// that only the style makes the text larger.
const font_case fonts[] = {
    {"the default font", nullptr, "default"},
    {"a font setting 1.25 times the default", "gtk-font-name = \"Sans 12.5\"\n", "larger"},
    {"a style's font 1.25 times the default",
        "gtk-font-name = \"Sans 10\"\n"
        "style \"larger\" { font_name = \"Sans 12.5\" }\n"
        "widget \"*\" style \"larger\"\n",
        "style"},
};

const char *const locales[] = {"en_US.UTF-8", "zh_CN.UTF-8"};

// Every text the status window is given, by its message id.
const char *const status_texts[] = {
    "\nLabel",
    "Prepare to connecting...",
    "Connecting...",
    "Authentication succeeded",
    "Setting local route",
    "Ready to use",
    "Connection failed...",
    "Disconnected.",
    "The access concentrator does not answer; pppd keeps trying...",
};

std::string text_of(GtkWidget *w)
{
    return GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : ui_button_text(w);
}

// The widget lies inside its window: no part of it is cut off at the
// window's edge.
void expect_inside(GtkWidget *window, GtkWidget *w)
{
    GtkAllocation given, whole;
    gtk_widget_get_allocation(w, &given);
    gtk_widget_get_allocation(window, &whole);
    gint x = -1, y = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(w, window, 0, 0, &x, &y));
    EXPECT_TRUE(x >= 0 && y >= 0 && x + given.width <= whole.width && y + given.height <= whole.height)
        << G_OBJECT_TYPE_NAME(w) << " \"" << text_of(w) << "\" at " << x << "," << y << " " << given.width << "x"
        << given.height << " in " << whole.width << "x" << whole.height;
}

// Each label and button shown in the window holds at least what it asks
// for, inside the window.
void expect_texts_whole(GtkWidget *window)
{
    for (GtkWidget *w : ui_descendants(window)) {
        if (!(GTK_IS_LABEL(w) || GTK_IS_BUTTON(w)) || !gtk_widget_get_mapped(w))
            continue;
        GtkAllocation given;
        gtk_widget_get_allocation(w, &given);
        GtkRequisition wish = own_request(w);
        EXPECT_GE(given.width, wish.width) << G_OBJECT_TYPE_NAME(w) << " \"" << text_of(w) << "\"";
        EXPECT_GE(given.height, wish.height) << G_OBJECT_TYPE_NAME(w) << " \"" << text_of(w) << "\"";
        expect_inside(window, w);
    }
}

bool overlap(const GtkAllocation &a, const GtkAllocation &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The form keeps its arrangement however it grew: the labels in one
// column at the left edge, the fields in one column beside them, rows in
// their order, and no widget over another.
void expect_form_arranged(GtkWidget *page)
{
    std::vector<GtkWidget *> kids;
    for (GtkWidget *w : ui_descendants(page))
        if (gtk_widget_get_parent(w) == page)
            kids.push_back(w);
    for (size_t i = 0; i < kids.size(); ++i)
        for (size_t j = i + 1; j < kids.size(); ++j) {
            GtkAllocation a, b;
            gtk_widget_get_allocation(kids[i], &a);
            gtk_widget_get_allocation(kids[j], &b);
            EXPECT_FALSE(overlap(a, b)) << text_of(kids[i]) << " / " << text_of(kids[j]);
        }
    auto x_of = [page](GtkWidget *w) { return ui_fixed_position(page, w).first; };
    auto y_of = [page](GtkWidget *w) { return ui_fixed_position(page, w).second; };
    GtkWidget *labels[] = {ui_find_label(page, dgettext("corvane", "ADSL Name:")),
                           ui_find_label(page, dgettext("corvane", "User Name:")),
                           ui_find_label(page, dgettext("corvane", "Password:"))};
    GtkWidget *fields[] = {profile_combo, user_entry, passwd_entry};
    for (int row = 0; row < 3; ++row) {
        ASSERT_NE(labels[row], nullptr) << "row " << row;
        EXPECT_EQ(x_of(labels[row]), 8) << "row " << row;
        EXPECT_EQ(x_of(fields[row]), x_of(fields[0])) << "row " << row;
        EXPECT_EQ(y_of(labels[row]), y_of(fields[row])) << "row " << row;
        if (row > 0) {
            EXPECT_GT(y_of(fields[row]), y_of(fields[row - 1])) << "row " << row;
        }
    }
}

void expect_main_window_whole()
{
    for (int page = 0; page < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
        gtk_widget_show(main_window);
        ASSERT_TRUE(wait_until([] { return ui_window_settled(main_window); }));
        expect_texts_whole(main_window);
    }
    expect_form_arranged(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0));
    gtk_widget_hide(main_window);
}

void expect_status_window_whole()
{
    gtk_widget_show(status_window);
    for (const char *id : status_texts) {
        const char *text = dgettext("corvane", id);
        SCOPED_TRACE(text);
        gtk_label_set_text(GTK_LABEL(status_label), text);
        ASSERT_TRUE(wait_until([] { return ui_window_settled(status_window); }));
        expect_texts_whole(status_window);
    }
    gtk_widget_hide(status_window);
}

// The dialog that opens next is looked at once it has its size, then
// answered with OK.
struct dialog_look {
    std::string shot;
    int ticks = 0;
    bool seen = false;
};

gboolean look_at_dialog(gpointer data)
{
    auto *look = static_cast<dialog_look *>(data);
    GtkWidget *dialog = ui_find_dialog();
    if (dialog == nullptr || (!ui_window_settled(dialog) && ++look->ticks < 500))
        return G_SOURCE_CONTINUE;
    EXPECT_TRUE(ui_window_settled(dialog)) << "the dialog never got its size";
    expect_texts_whole(dialog);
    ui_save_screenshot(dialog, look->shot);
    look->seen = true;
    EXPECT_TRUE(ui_answer_dialog(dialog, ui_answer::ok));
    return G_SOURCE_REMOVE;
}

// pppd's longest message, as the failure dialog is given it: every line
// of its error output.
const char *const devppp_message = "You need to create the /dev/ppp device node by\n"
                                   "executing the following command as root:\n"
                                   "mknod /dev/ppp c 108 0";

// The dialogs that carry the longest texts: the failure with pppd's
// message of several lines, and the windows started without their helper.
void expect_dialogs_whole(const std::string &tag)
{
    struct dialog_case {
        const char *name;
        std::function<void()> show;
    };
    const dialog_case dialogs[] = {
        {"failure", [] { show_link_failed(dgettext("corvane", "Connection failed..."), devppp_message); }},
        {"no-helper", [] { show_no_helper(); }},
    };
    for (const auto &d : dialogs) {
        SCOPED_TRACE(d.name);
        dialog_look look{std::string(d.name) + "-" + tag};
        guint tick = g_timeout_add(20, look_at_dialog, &look);
        d.show();
        if (!look.seen)
            g_source_remove(tick);
        EXPECT_TRUE(look.seen);
    }
    gtk_widget_hide(main_window);
}

void build_windows()
{
    main_window = create_main_window();
    // Only the windows run here, not the traffic statistics.
    if (GSource *tick = g_main_context_find_source_by_user_data(nullptr, netstatus_label))
        g_source_destroy(tick);
    status_window = create_status_window();
}

void destroy_windows()
{
    gtk_widget_destroy(main_window);
    gtk_widget_destroy(status_window);
    main_window = status_window = nullptr;
}

TEST(TextsFit, EveryLabelAndButtonHoldsItsTextInBothLanguagesAtBothFontSizes)
{
    for (const auto &font : fonts) {
        SCOPED_TRACE(font.what);
        if (font.gtkrc != nullptr)
            gtk_rc_parse_string(font.gtkrc);
        for (const char *locale : locales) {
            SCOPED_TRACE(locale);
            ui_use_catalogue(locale);
            build_windows();
            expect_main_window_whole();
            expect_status_window_whole();
            expect_dialogs_whole(std::string(locale) + "-" + font.tag);
            destroy_windows();
        }
    }
    ui_use_catalogue("en_US.UTF-8");
}

} // namespace
