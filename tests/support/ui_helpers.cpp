// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/ui_helpers.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <libintl.h>

// Drives GTK 2 from inside a test: looks widgets up by the text they show, feeds made-up events to
// GTK's dispatcher, and fills the dialer's global widgets. The text lookups share one depth-first
// walk, so what they match depends on the catalogue in force when a text was set. The two builders
// fill the same globals, and the first to run in a process wins. Pointers handed out are borrowed
// and die with their widgets.
void ui_use_catalogue(const char *locale)
{
    // The language is chosen as a user chooses it, by a real locale. LANGUAGE
    // would override it where set (a desktop's "de:en"), and under C or
    // C.UTF-8 glibc ignores LANGUAGE altogether (2.41 does so for C.UTF-8 too).
    g_unsetenv("LANGUAGE");
    const char *name = locale != nullptr ? locale : "C.UTF-8";
    g_setenv("LC_ALL", name, TRUE);
    // An empty name makes setlocale read the environment, so LC_ALL has to be set before this. A
    // failed call leaves the old locale in place, hence the fallback in both process and
    // environment; the failure recorded is non-fatal and the binding below still happens.
    if (std::setlocale(LC_ALL, "") == nullptr) {
        std::setlocale(LC_ALL, "C.UTF-8");
        g_setenv("LC_ALL", "C.UTF-8", TRUE);
        ADD_FAILURE() << "the locale " << name << " is not installed here "
                      << "(tools/install-deps check installs locales-all)";
    }
    const char *build = g_getenv("CORVANE_BUILD_DIR");
    if (build == nullptr)
        g_error("CORVANE_BUILD_DIR is not set: run the tests through ctest");
    // Untranslated means no catalogue at all, whatever the locale would find.
    std::string dir = locale != nullptr ? std::string(build) + "/locale" : std::string("/nonexistent");
    // gettext keeps what it translated by domain, locale and text; a new
    // locale or a new binding drops it. The domain is bound elsewhere first,
    // so that a call that changes neither drops it too.
    bindtextdomain("corvane", "/nonexistent/switching");
    bindtextdomain("corvane", dir.c_str());
    // GTK takes UTF-8 whatever the locale's own character set is.
    bind_textdomain_codeset("corvane", "UTF-8");
}

// A parent is recorded before its children. The forall variant also visits internal children, such
// as a notebook's tab labels, which foreach would skip.
static void collect(GtkWidget *widget, gpointer data)
{
    auto *out = static_cast<std::vector<GtkWidget *> *>(data);
    out->push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}

std::vector<GtkWidget *> ui_descendants(GtkWidget *root)
{
    std::vector<GtkWidget *> out;
    if (GTK_IS_CONTAINER(root))
        gtk_container_forall(GTK_CONTAINER(root), collect, &out);
    return out;
}

GtkWidget *ui_find_label(GtkWidget *root, const std::string &text)
{
    // The label's text comes without markup or mnemonic underscores: one made from the mnemonic
    // "_Show" is found as "Show".
    for (GtkWidget *w : ui_descendants(root))
        if (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w)))
            return w;
    return nullptr;
}

std::string ui_button_text(GtkWidget *button)
{
    // This is the string as it was set, not as drawn: a stock button gives its id ("gtk-ok") and a
    // mnemonic keeps its underscore. It is null for a button filled with a child widget, whose
    // first label then serves.
    if (const char *own = gtk_button_get_label(GTK_BUTTON(button)))
        return own;
    for (GtkWidget *w : ui_descendants(button))
        if (GTK_IS_LABEL(w))
            return gtk_label_get_text(GTK_LABEL(w));
    return "";
}

GtkWidget *ui_find_button(GtkWidget *root, const std::string &text)
{
    for (GtkWidget *w : ui_descendants(root))
        if (GTK_IS_BUTTON(w) && ui_button_text(w) == text)
            return w;
    return nullptr;
}

std::pair<int, int> ui_fixed_position(GtkWidget *fixed, GtkWidget *child)
{
    // These values stay when the child is not in this container, since GTK then writes nothing.
    int x = -1, y = -1;
    gtk_container_child_get(GTK_CONTAINER(fixed), child, "x", &x, "y", &y, nullptr);
    return {x, y};
}

std::pair<int, int> ui_size_request(GtkWidget *widget)
{
    // GTK itself reports -1 for a size left unset, so -2 can be told apart as never written.
    int w = -2, h = -2;
    gtk_widget_get_size_request(widget, &w, &h);
    return {w, h};
}

std::string ui_tab_text(GtkWidget *book, int page)
{
    // A negative page gives the last one; an index past the end gives null.
    GtkWidget *child = gtk_notebook_get_nth_page(GTK_NOTEBOOK(book), page);
    if (child == nullptr)
        return "<no page>";
    const char *text = gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(book), child);
    return text != nullptr ? text : "<no tab>";
}

// Stops at the first window for which pick returns a widget, which may be something inside that
// window. The list belongs to the caller but holds no references, so freeing it leaves the windows
// alone.
static GtkWidget *find_toplevel(const std::function<GtkWidget *(GtkWidget *)> &pick)
{
    GList *all = gtk_window_list_toplevels();
    GtkWidget *found = nullptr;
    for (GList *l = all; l != nullptr && found == nullptr; l = l->next)
        found = pick(GTK_WIDGET(l->data));
    g_list_free(all);
    return found;
}

std::vector<GtkWidget *> ui_dialogs()
{
    std::vector<GtkWidget *> found;
    GList *all = gtk_window_list_toplevels();
    for (GList *l = all; l != nullptr; l = l->next)
        if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    return found;
}

GtkWidget *ui_find_dialog()
{
    std::vector<GtkWidget *> found = ui_dialogs();
    return found.empty() ? nullptr : found.front();
}

std::string ui_dialog_text(GtkWidget *dialog)
{
    std::string text;
    for (GtkWidget *w : ui_descendants(dialog)) {
        // Pieces are joined without a separator, so labels "Failed" and "Retry later" give
        // "FailedRetry later": search for one piece at a time.
        if (GTK_IS_LABEL(w) && !gtk_widget_get_ancestor(w, GTK_TYPE_BUTTON))
            text += gtk_label_get_text(GTK_LABEL(w));
        if (GTK_IS_TEXT_VIEW(w)) {
            GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(buffer, &start, &end);
            gchar *t = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
            text += t;
            g_free(t);
        }
    }
    return text;
}

bool ui_answer_dialog(GtkWidget *dialog, ui_answer how)
{
    if (how == ui_answer::closed) {
        ui_send_delete(dialog);
        return true;
    }
    // The search is by stock id, not by the translated caption, so it works in every language.
    GtkWidget *button = ui_find_button(dialog, how == ui_answer::ok ? GTK_STOCK_OK : GTK_STOCK_CANCEL);
    if (button == nullptr)
        return false;
    // The handlers run before this returns and may destroy the dialog; don't rely on the pointer
    // afterwards.
    gtk_button_clicked(GTK_BUTTON(button));
    return true;
}

GtkWidget *ui_find_popup_menu()
{
    // GTK 2 puts a menu in a popup toplevel of its own, so the menu is that window's child and its
    // visibility decides.
    return find_toplevel([](GtkWidget *w) -> GtkWidget * {
        GtkWidget *child = gtk_bin_get_child(GTK_BIN(w));
        return GTK_IS_MENU(child) && gtk_widget_get_visible(child) ? child : nullptr;
    });
}

// The event borrows the window without a reference, so it must not be released with gdk_event_free
// as it stands.
GdkEventKey ui_key_event(GtkWidget *window, guint keyval, guint state)
{
    GdkEventKey ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = GDK_KEY_PRESS;
    ev.window = window != nullptr ? window->window : nullptr;
    ev.send_event = TRUE;
    ev.time = GDK_CURRENT_TIME;
    ev.state = state;
    ev.keyval = keyval;
    // Key bindings (an entry's "activate" on Enter) match on the hardware
    // code, as a real key press carries it.
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // The first key that yields the symbol is taken. Its shift level is not carried into the
    // state, so a caller wanting Shift must pass it. With no such key the code stays 0 and keys
    // stays null, which g_free accepts.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &n) && n > 0) {
        ev.hardware_keycode = guint16(keys[0].keycode);
        ev.group = guint8(keys[0].group);
    }
    g_free(keys);
    return ev;
}

void ui_send_key(GtkWidget *window, guint keyval, guint state)
{
    // An unrealized widget has no GdkWindow to address the event to.
    gtk_widget_realize(window);
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    GdkEventKey key = ui_key_event(window, keyval, state);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    // It also keeps the GdkWindow alive if a handler destroys the widget.
    key.window = static_cast<GdkWindow *>(g_object_ref(window->window));
    ev->key = key;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

void ui_send_delete(GtkWidget *window)
{
    gtk_widget_realize(window);
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    ev->any.window = static_cast<GdkWindow *>(g_object_ref(window->window));
    ev->any.send_event = TRUE;
    // GTK destroys the window unless a delete-event handler returns TRUE.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

namespace {
// Lives on the stack of ui_runs_to_quit and is shared with both idle callbacks; a non-zero after
// means probe_after is still queued.
struct quit_probe {
    const std::function<void()> *fn;
    bool loop_went_on = false;
    guint after = 0;
};

gboolean probe_after(gpointer data)
{
    auto *p = static_cast<quit_probe *>(data);
    p->loop_went_on = true;
    // Returning FALSE removes this source, so its id must not be removed again later.
    p->after = 0;
    gtk_main_quit();
    return FALSE;
}

gboolean probe_run(gpointer data)
{
    auto *p = static_cast<quit_probe *>(data);
    (*p->fn)();
    // Runs only when the loop did not end after fn.
    p->after = g_idle_add(probe_after, p);
    return FALSE;
}
} // namespace

bool ui_runs_to_quit(const std::function<void()> &fn)
{
    quit_probe probe;
    probe.fn = &fn;
    g_idle_add(probe_run, &probe);
    gtk_main();
    // When fn ended the loop, probe_after is still queued with a pointer to this stack frame; left
    // there, a later loop would run it.
    if (probe.after != 0)
        g_source_remove(probe.after);
    return !probe.loop_went_on;
}

#include "client/settings.h"
#include "profiles/profiles.h"
#include "support/support.h"
#include "ui/ui.h"
#include "ui/widgets.h"

void ui_build_windows()
{
    // A main_window made by ui_build_form also ends the call here, with no tray icon or status
    // window built.
    if (main_window != nullptr)
        return;
    ui_use_catalogue("en_US.UTF-8");
    main_window = create_main_window();
    // The timer is found by its user data, the label, which must therefore exist first.
    if (GSource *tick = g_main_context_find_source_by_user_data(nullptr, netstatus_label))
        g_source_destroy(tick);
    status_icon = gtk_status_icon_new_from_stock(GTK_STOCK_NETWORK);
    status_window = create_status_window();
}

void ui_build_form()
{
    if (main_window != nullptr || profile_combo != nullptr)
        return;
    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_vbox_new(FALSE, 2);
    profile_combo = gtk_combo_box_entry_new_text();
    user_entry = gtk_entry_new();
    passwd_entry = gtk_entry_new();
    for (GtkWidget *w : {profile_combo, user_entry, passwd_entry})
        gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(main_window), box);
}

// The file is rewritten whole: the heading alone means no session, one more row means one. The
// changed path stays in ppp_conf after the test.
void ui_set_session(bool up)
{
    const std::string path = "/tmp/ui-pppoe";
    std::string table = "Id       Address              Device\n";
    if (up)
        table += "00000a00 5e:fe:0f:dd:1c:fe   eth0\n";
    write_file(path, table);
    ppp_conf.pppoe_file = path;
}

void ui_fill_form(const char *profile, const char *user, const char *password)
{
    // Setting the entry's text makes the combo emit "changed", which would run the profile
    // handler. Blocking matches function and data together, so it covers handlers connected with
    // null data.
    g_signal_handlers_block_by_func(profile_combo, (gpointer)on_profile_changed, nullptr);
    gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(profile_combo))), profile);
    g_signal_handlers_unblock_by_func(profile_combo, (gpointer)on_profile_changed, nullptr);
    gtk_entry_set_text(GTK_ENTRY(user_entry), user);
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), password);
}

bool ui_window_settled(GtkWidget *window)
{
    // Pending resizes are applied first. This checks once without waiting: a window wishing
    // 300x200 but still given 200x200 returns false, so callers poll.
    pump_events();
    GtkRequisition wish;
    gtk_widget_size_request(window, &wish);
    GtkAllocation given;
    gtk_widget_get_allocation(window, &given);
    return gtk_widget_get_mapped(window) && given.width == wish.width && given.height == wish.height;
}

void ui_save_screenshot(GtkWidget *window, const std::string &name)
{
    const char *dir = g_getenv("CORVANE_SCREENSHOT_DIR");
    if (dir == nullptr)
        return;
    // Drawn before it is read: the expose events are handled by now.
    gdk_window_process_all_updates();
    // Waits until the X server has carried out the drawing, so that the pixels read below are the
    // new ones.
    gdk_flush();
    GtkAllocation whole;
    gtk_widget_get_allocation(window, &whole);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, window->window, nullptr, 0, 0, 0, 0, whole.width,
                                                   whole.height);
    // A fatal failure returns from this helper alone; the calling test goes on.
    ASSERT_NE(shot, nullptr);
    std::string path = std::string(dir) + "/" + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
}
