// SPDX-License-Identifier: GPL-2.0-or-later
// The main window with its four pages and the small status window. Both are
// built once, wired, and left hidden: start-up and the handlers show them.
#include "ui/ui.h"
#include "ui/widgets.h"

#include <algorithm>
#include <vector>

#include "connection/connection.h"
#include "profiles/profiles.h"
#include <glib/gi18n-lib.h>

GtkRequisition own_request(GtkWidget *widget)
{
    gint width, height;
    gtk_widget_get_size_request(widget, &width, &height);
    gtk_widget_set_size_request(widget, -1, -1);
    GtkRequisition wish;
    gtk_widget_size_request(widget, &wish);
    gtk_widget_set_size_request(widget, width, height);
    return wish;
}

namespace {

constexpr gunichar BULLET = 0x2022;

// A widget of a fixed-position page where the page was drawn for it, and
// the least room it takes there.
struct place {
    GtkWidget *widget;
    gint x, y, width, height;
    // Entries and choosers keep their width: the user's text scrolls in
    // them, and their own wish is a toolkit default, not a text's need.
    bool fixed_width = false;
};

struct span {
    gint start, length;
};

// How far a widget that starts at START moves so that it keeps its
// distance to the farthest edge before it: the edges of the widgets that
// end before it, as drawn (DRAWN) and as grown (GROWN).
gint shift_after(gint start, const std::vector<span> &drawn, const std::vector<span> &grown)
{
    gint drawn_edge = 0, grown_edge = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i].start + drawn[i].length > start)
            continue;
        drawn_edge = std::max(drawn_edge, drawn[i].start + drawn[i].length);
        grown_edge = std::max(grown_edge, grown[i].start + grown[i].length);
    }
    return std::max(0, grown_edge - drawn_edge);
}

// Lays out one axis: each widget takes the larger of its drawn length and
// its own wish (WISH), and moves by as much as what lies before it has
// grown. Widgets are taken from the start of the axis on, so whatever lies
// before one has its place already.
std::vector<span> grow_axis(const std::vector<span> &drawn, const std::vector<gint> &wish)
{
    std::vector<size_t> order(drawn.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return drawn[a].start < drawn[b].start; });
    std::vector<span> grown = drawn;
    for (size_t i : order) {
        grown[i].start = drawn[i].start + shift_after(drawn[i].start, drawn, grown);
        grown[i].length = std::max(drawn[i].length, wish[i]);
    }
    return grown;
}

// The room a page keeps right of and below its widgets, as drawn.
struct page_margins {
    gint right, bottom;
};

void on_page_size_request(GtkWidget *, GtkRequisition *wish, gpointer margins)
{
    const auto *m = static_cast<const page_margins *>(margins);
    wish->width += m->right;
    wish->height += m->bottom;
}

void free_margins(gpointer margins, GClosure *)
{
    g_free(margins);
}

// The page asks for its widgets' room and the drawn margins beside them,
// so a window grown for longer texts or a larger font keeps the distances
// to its edges that it was drawn with, rather than close on the widgets.
void keep_drawn_margins(GtkWidget *fixed, const std::vector<place> &places, GtkRequisition drawn_page)
{
    gint right = 0, bottom = 0;
    for (const auto &p : places) {
        right = std::max(right, p.x + p.width);
        bottom = std::max(bottom, p.y + p.height);
    }
    page_margins *m = g_new(page_margins, 1);
    *m = {std::max(0, drawn_page.width - right), std::max(0, drawn_page.height - bottom)};
    // After the page's own handler, which sums up where its widgets end.
    g_signal_connect_data(fixed, "size-request", G_CALLBACK(on_page_size_request), m, free_margins,
                          G_CONNECT_AFTER);
}

// Puts the widgets on the page at their drawn places and sizes, or, where a
// text needs more room in this language and font, makes that widget larger
// and moves what lies right of it and below it by as much, so the page
// keeps its arrangement. Every widget is visible from birth, so a plain
// show of the window (no show-all) displays it complete.
void place_all(GtkWidget *fixed, const std::vector<place> &places, GtkRequisition drawn_page)
{
    keep_drawn_margins(fixed, places, drawn_page);
    std::vector<span> across, down;
    std::vector<gint> wide, tall;
    for (const auto &p : places) {
        gtk_fixed_put(GTK_FIXED(fixed), p.widget, p.x, p.y);
        gtk_widget_set_size_request(p.widget, p.width, p.height);
        gtk_widget_show(p.widget);
        GtkRequisition wish = own_request(p.widget);
        across.push_back({p.x, p.width});
        down.push_back({p.y, p.height});
        wide.push_back(p.fixed_width ? p.width : wish.width);
        tall.push_back(wish.height);
    }
    // Tab goes through the page in the order of the drawn places (GTK's
    // own order compares where the widgets' middles are): a widget grown
    // for its text must not move ahead of another.
    std::vector<size_t> tab(places.size());
    for (size_t i = 0; i < tab.size(); ++i)
        tab[i] = i;
    auto middle = [](const span &s) { return s.start + s.length / 2; };
    std::stable_sort(tab.begin(), tab.end(), [&](size_t a, size_t b) {
        if (middle(down[a]) != middle(down[b]))
            return middle(down[a]) < middle(down[b]);
        return middle(across[a]) < middle(across[b]);
    });
    GList *chain = nullptr;
    for (size_t i : tab)
        chain = g_list_append(chain, places[i].widget);
    gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
    g_list_free(chain);

    across = grow_axis(across, wide);
    down = grow_axis(down, tall);
    for (size_t i = 0; i < places.size(); ++i) {
        gtk_fixed_move(GTK_FIXED(fixed), places[i].widget, across[i].start, down[i].start);
        gtk_widget_set_size_request(places[i].widget, across[i].length, down[i].length);
    }
}

// A button whose mnemonic label stays at its natural size, centred.
GtkWidget *labelled_button(const char *text)
{
    GtkWidget *button = gtk_button_new();
    GtkWidget *alignment = gtk_alignment_new(0.5, 0.5, 0, 0);
    GtkWidget *box = gtk_hbox_new(FALSE, 2);
    GtkWidget *label = gtk_label_new_with_mnemonic(text);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(alignment), box);
    gtk_container_add(GTK_CONTAINER(button), alignment);
    gtk_widget_show(label);
    gtk_widget_show(box);
    gtk_widget_show(alignment);
    return button;
}

void build_form(GtkWidget *page, GtkWidget **connect_button, GtkWidget **disconn_button,
                GtkWidget **del_button)
{
    profile_combo = gtk_combo_box_entry_new_text();
    gtk_entry_set_max_length(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(profile_combo))),
                             PROFILE_NAME_MAX);
    *del_button = gtk_button_new_with_mnemonic(_("del"));
    user_entry = gtk_entry_new();
    passwd_entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(passwd_entry), FALSE);
    gtk_entry_set_invisible_char(GTK_ENTRY(passwd_entry), BULLET);
    *disconn_button = labelled_button(_("Disconn"));
    *connect_button = labelled_button(_("connect"));

    // The form's page as drawn: the main window less the notebook's frame
    // and a tab row.
    constexpr GtkRequisition drawn_page = {296, 148};
    place_all(page, {
        {profile_combo, 88, 10, 160, 27, true},
        {*del_button, 250, 10, 20, 24},
        {user_entry, 88, 42, 160, 27, true},
        {passwd_entry, 88, 75, 160, 27, true},
        {gtk_label_new(_("ADSL Name:")), 8, 10, 80, 24},
        {gtk_label_new(_("Password:")), 8, 75, 80, 24},
        {gtk_label_new(_("User Name:")), 8, 42, 80, 24},
        {*disconn_button, 168, 105, 60, 28},
        {*connect_button, 75, 105, 60, 28},
    }, drawn_page);
}

// A window keeps at least its drawn size and grows beyond it where its
// content asks for more: a longer text, a larger font.
void on_window_size_request(GtkWidget *, GtkRequisition *wish, gpointer least)
{
    const auto *size = static_cast<const GtkRequisition *>(least);
    wish->width = std::max(wish->width, size->width);
    wish->height = std::max(wish->height, size->height);
}

void free_size(gpointer size, GClosure *)
{
    g_free(size);
}

// Both windows are centred on the screen and follow their content's size,
// never below the size they were drawn with.
GtkWidget *new_fixed_window(int width, int height, const char *title)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkRequisition *least = g_new(GtkRequisition, 1);
    *least = {width, height};
    // After the window's own handler, which sums up its content.
    g_signal_connect_data(window, "size-request", G_CALLBACK(on_window_size_request), least, free_size,
                          G_CONNECT_AFTER);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    return window;
}

} // namespace

GtkWidget *create_notebook(GtkWidget *page0, GtkWidget *page1)
{
    GtkWidget *book = gtk_notebook_new();
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page0, gtk_label_new(_("normal")));
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page1, gtk_label_new(_("Seting")));
    return book;
}

void add_notebook_page(GtkWidget *book, GtkWidget *page, const char *tab_text)
{
    if (tab_text == nullptr)
        return;
    gtk_notebook_append_page(GTK_NOTEBOOK(book), page, gtk_label_new(tab_text));
    gtk_widget_show(page);
}

// The English text is the catalogues' key itself, as gettext has it: under
// C, POSIX or no locale at all gettext looks in no catalogue and shows the
// key. The text is longer than the page in some languages and fonts: the
// page scrolls rather than cut it or stretch the window to its whole length.
GtkWidget *create_about_page()
{
    const char *text = _("corvane: a PPPoE (ADSL) dialer for the desktop.\n"
                         "\n"
                         "Pick or type a profile (a pppd peer under /etc/ppp/peers),\n"
                         "enter the account's user name and password, then press\n"
                         "connect or Enter. The tray icon shows the link; its menu\n"
                         "connects, hangs up, shows the window and quits.\n"
                         "\n"
                         "Seting: share the link with the local network, and send\n"
                         "the default route through a gateway.\n"
                         "Netstatus: bytes received and sent, and the time online.\n");
    GtkWidget *view = gtk_text_view_new();
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_show(view);
    return scrolled;
}

GtkWidget *create_main_window()
{
    // Every window of the dialer, its dialogs too, shows the icon its menu
    // entry shows, found in the icon theme where the install put it.
    gtk_window_set_default_icon_name("corvane");
    GtkWidget *window = new_fixed_window(300, 170, _("ADSL network connecting"));

    GtkWidget *normal_page = gtk_fixed_new();
    gtk_widget_show(normal_page);
    GtkWidget *setting_page = create_setting_page();
    notebook = create_notebook(normal_page, setting_page);
    add_notebook_page(notebook, create_netstatus_page(), _("Netstatus"));
    add_notebook_page(notebook, create_about_page(), _("About"));
    gtk_widget_show(notebook);
    gtk_container_add(GTK_CONTAINER(window), notebook);

    GtkWidget *connect_button, *disconn_button, *del_button;
    build_form(normal_page, &connect_button, &disconn_button, &del_button);

    g_signal_connect(window, "delete_event", G_CALLBACK(on_main_delete), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), notebook);
    g_signal_connect(disconn_button, "clicked", G_CALLBACK(on_disconn_clicked), nullptr);
    g_signal_connect(connect_button, "clicked", G_CALLBACK(connect_ppp), nullptr);
    g_signal_connect(profile_combo, "changed", G_CALLBACK(on_profile_changed), nullptr);
    g_signal_connect(del_button, "clicked", G_CALLBACK(on_del_clicked), nullptr);
    return window;
}

void build_main_window_and_tray()
{
    main_window = create_main_window();
    status_icon = gtk_status_icon_new_from_stock("gtk-refresh");
    g_signal_connect(status_icon, "activate", G_CALLBACK(on_tray_activate), nullptr);
    g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_tray_popup), nullptr);
    show_idle_status();
}

void fill_profile_chooser()
{
    list_profiles(profile_combo);
}

void build_status_window()
{
    status_window = create_status_window();
}

void show_main_window()
{
    gtk_widget_show_all(main_window);
}

void show_main_window_again()
{
    gtk_widget_show_all(main_window);
    gtk_window_present(GTK_WINDOW(main_window));
}

void hide_windows_for_exit()
{
    gtk_widget_hide(main_window);
    gtk_widget_hide(status_window);
    gtk_status_icon_set_visible(status_icon, FALSE);
    gdk_flush();
}

GtkWidget *create_status_window()
{
    GtkWidget *window = new_fixed_window(200, 25, _("connection status"));

    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    gtk_widget_show(box);
    gtk_container_add(GTK_CONTAINER(window), box);

    status_label = gtk_label_new(_("\nLabel"));
    gtk_widget_show(status_label);
    gtk_box_pack_start(GTK_BOX(box), status_label, FALSE, FALSE, 0);
    gtk_label_set_justify(GTK_LABEL(status_label), GTK_JUSTIFY_CENTER);

    g_signal_connect(window, "delete_event", G_CALLBACK(on_status_delete), nullptr);
    return window;
}
