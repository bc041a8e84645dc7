// SPDX-License-Identifier: GPL-2.0-or-later
// The main window keeps the margins it was drawn with, however its texts
// grow it: in English and in Chinese, at the desktop's default font and at
// one a quarter larger, every widget on the fixed-position pages is at
// least as far from the window's edges as the drawn layout has it, and the
// form's outermost widgets exactly so wherever the form sizes the window.
// The windows carry the dialer's icon.
//
// With CORVANE_SCREENSHOT_DIR set, each case's form is saved there as a
// PNG, to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

namespace {

struct font_case {
    const char *what;
    const char *file_tag;
    const char *gtkrc;
};

// The drawn layout first: at a font this small every text fits the place
// it was drawn with, so nothing grows. An rc setting cannot be taken back:
// each case sets the font anew, and the style case puts the setting back
// so that only the style makes the texts larger.
const font_case drawn_font = {"the drawn layout", "drawn", "gtk-font-name = \"Sans 4\"\n"};
const font_case fonts[] = {
    {"the default font", "default", "gtk-font-name = \"Sans 10\"\n"},
    {"a font setting 1.25 times the default", "larger", "gtk-font-name = \"Sans 12.5\"\n"},
    {"a style's font 1.25 times the default", "style",
        "gtk-font-name = \"Sans 10\"\n"
        "style \"larger\" { font_name = \"Sans 12.5\" }\n"
        "widget \"*\" style \"larger\"\n"},
};

const char *const locales[] = {"en_US.UTF-8", "zh_CN.UTF-8"};

// The least distances of a page's widgets to the window's edges; the top
// one is taken from the page's own top, below the tab row, which grows
// with the font.
struct margins {
    int left = INT_MAX, right = INT_MAX, top = INT_MAX, bottom = INT_MAX;
};

std::vector<GtkWidget *> children_of(GtkWidget *page)
{
    std::vector<GtkWidget *> kids;
    for (GtkWidget *w : ui_descendants(page))
        if (gtk_widget_get_parent(w) == page && gtk_widget_get_visible(w))
            kids.push_back(w);
    return kids;
}

std::string name_of(GtkWidget *w)
{
    std::string text = GTK_IS_LABEL(w)    ? gtk_label_get_text(GTK_LABEL(w))
                       : GTK_IS_BUTTON(w) ? ui_button_text(w)
                                          : "";
    return std::string(G_OBJECT_TYPE_NAME(w)) + " \"" + text + "\"";
}

struct widget_margins {
    GtkWidget *widget;
    margins m;
};

// Each widget's distances, from the allocations GTK gave: a fixed page
// has no window of its own, so they are in the main window's coordinates.
std::vector<widget_margins> measure(GtkWidget *page)
{
    GtkAllocation whole, sheet;
    gtk_widget_get_allocation(main_window, &whole);
    gtk_widget_get_allocation(page, &sheet);
    std::vector<widget_margins> out;
    for (GtkWidget *w : children_of(page)) {
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        out.push_back({w, {a.x, whole.width - a.x - a.width, a.y - sheet.y, whole.height - a.y - a.height}});
    }
    return out;
}

margins least(const std::vector<widget_margins> &all)
{
    margins m;
    for (const auto &w : all) {
        m.left = std::min(m.left, w.m.left);
        m.right = std::min(m.right, w.m.right);
        m.top = std::min(m.top, w.m.top);
        m.bottom = std::min(m.bottom, w.m.bottom);
    }
    return m;
}

void build_windows()
{
    main_window = create_main_window();
    if (GSource *tick = g_main_context_find_source_by_user_data(nullptr, netstatus_label))
        g_source_destroy(tick);
}

void show_page(int page)
{
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), page);
    gtk_widget_show(main_window);
    ASSERT_TRUE(wait_until([] { return ui_window_settled(main_window); }));
}

std::vector<int> fixed_pages()
{
    std::vector<int> pages;
    for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++i)
        if (GTK_IS_FIXED(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i)))
            pages.push_back(i);
    return pages;
}

GtkWidget *page_widget(int page)
{
    return gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), page);
}

// The drawn layout's margins: those of the form, whose widgets have the
// places and sizes they were drawn with.
margins drawn_margins()
{
    gtk_rc_parse_string(drawn_font.gtkrc);
    ui_use_catalogue("en_US.UTF-8");
    build_windows();
    show_page(0);
    margins drawn = least(measure(page_widget(0)));
    GtkRequisition size;
    gtk_widget_size_request(main_window, &size);
    // Nothing grew: the window has its drawn size.
    EXPECT_EQ(size.width, 300);
    EXPECT_EQ(size.height, 170);
    gtk_widget_destroy(main_window);
    main_window = nullptr;
    return drawn;
}

void expect_margins_kept(int page, const margins &drawn)
{
    std::vector<widget_margins> all = measure(page_widget(page));
    for (const auto &w : all) {
        SCOPED_TRACE(name_of(w.widget));
        EXPECT_GE(w.m.left, drawn.left);
        EXPECT_GE(w.m.right, drawn.right);
        EXPECT_GE(w.m.top, drawn.top);
        EXPECT_GE(w.m.bottom, drawn.bottom);
    }
    if (page != 0)
        return;
    // Where the form alone sizes the window (its page is given no more than
    // it asks for), the margins are the drawn ones, not more.
    GtkWidget *form = page_widget(page);
    GtkAllocation given;
    gtk_widget_get_allocation(form, &given);
    GtkRequisition wish;
    gtk_widget_size_request(form, &wish);
    margins m = least(all);
    if (given.width == wish.width) {
        EXPECT_EQ(m.right, drawn.right);
    }
    if (given.height == wish.height) {
        EXPECT_EQ(m.bottom, drawn.bottom);
    }
}

TEST(Margins, EveryWidgetKeepsTheDrawnDistanceToTheWindowsEdges)
{
    const margins drawn = drawn_margins();
    for (const auto &font : fonts) {
        SCOPED_TRACE(font.what);
        gtk_rc_parse_string(font.gtkrc);
        for (const char *locale : locales) {
            SCOPED_TRACE(locale);
            ui_use_catalogue(locale);
            build_windows();
            for (int page : fixed_pages()) {
                SCOPED_TRACE("page " + std::to_string(page));
                show_page(page);
                expect_margins_kept(page, drawn);
                if (page == 0)
                    ui_save_screenshot(main_window, std::string("main-") + locale + "-" + font.file_tag);
            }
            gtk_widget_destroy(main_window);
            main_window = nullptr;
        }
    }
    ui_use_catalogue("en_US.UTF-8");
}

// The icon as the window manager reads it: _NET_WM_ICON holds the
// dialer's picture, found in the icon theme by its name.
TEST(Icon, TheWindowsCarryTheDialersIcon)
{
    const char *build = g_getenv("CORVANE_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string png = std::string(build) + "/data/48x48/corvane.png";
    // An icon theme laid out as the install lays it out.
    const std::string themes = "/tmp/icon-themes";
    const std::string apps = themes + "/hicolor/48x48/apps";
    ASSERT_EQ(g_mkdir_with_parents(apps.c_str(), 0755), 0);
    write_file(apps + "/corvane.png", read_file(png));
    write_file(themes + "/hicolor/index.theme",
               "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
               "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n");
    gtk_icon_theme_prepend_search_path(gtk_icon_theme_get_default(), themes.c_str());

    GdkPixbuf *picture = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    ASSERT_NE(picture, nullptr) << png;
    ASSERT_EQ(gdk_pixbuf_get_width(picture), 48);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(picture));

    gtk_rc_parse_string("gtk-font-name = \"Sans 10\"\n");
    build_windows();
    ASSERT_TRUE(gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "corvane"));
    ASSERT_STREQ(gtk_window_get_default_icon_name(), "corvane");
    status_window = create_status_window();
    for (GtkWidget *window : {main_window, status_window}) {
        SCOPED_TRACE(gtk_window_get_title(GTK_WINDOW(window)));
        gtk_widget_show(window);
        ASSERT_TRUE(wait_until([window] { return ui_window_settled(window); }));
        Display *x = GDK_WINDOW_XDISPLAY(window->window);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char *data = nullptr;
        ASSERT_EQ(XGetWindowProperty(x, GDK_WINDOW_XID(window->window), XInternAtom(x, "_NET_WM_ICON", False), 0,
                                     1L << 20, False, XA_CARDINAL, &type, &format, &count, &left, &data),
                  Success);
        // Format 32 comes as longs: width, height, then ARGB pixels, for
        // each size the window offers.
        const long *words = reinterpret_cast<const long *>(data);
        bool found = false;
        std::string sizes;
        for (size_t at = 0; at + 2 <= count && !found;) {
            const long w = words[at], h = words[at + 1];
            const long *pixels = words + at + 2;
            at += 2 + size_t(w * h);
            sizes += std::to_string(w) + "x" + std::to_string(h) + " ";
            if (w != 48 || h != 48 || at > count)
                continue;
            const guchar *rows = gdk_pixbuf_get_pixels(picture);
            const int stride = gdk_pixbuf_get_rowstride(picture);
            found = true;
            for (int y = 0; y < 48 && found; ++y)
                for (int x = 0; x < 48 && found; ++x)
                    found = ((pixels[y * 48 + x] >> 24) & 0xff) == rows[y * stride + x * 4 + 3];
        }
        if (data != nullptr)
            XFree(data);
        EXPECT_TRUE(found) << "no 48x48 picture of the dialer's among the window's icons: " << sizes << "(" << count << " words)";
        gtk_widget_hide(window);
    }
    g_object_unref(picture);
    gtk_widget_destroy(main_window);
    gtk_widget_destroy(status_window);
    main_window = status_window = nullptr;
}

} // namespace
