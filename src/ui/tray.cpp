// SPDX-License-Identifier: GPL-2.0-or-later
// The tray icon's click and menu, closing either window, the "Disconn"
// button and the key filter of the main window.
#include "ui/ui.h"
#include "ui/widgets.h"

#include "connection/connection.h"
#include <gdk/gdkkeysyms.h>
#include <glib/gi18n-lib.h>

namespace {

constexpr gint NETSTATUS_PAGE = 2;
constexpr gint FORM_PAGE = 0;
// Menu item flags: the state seen when the menu opened.
constexpr gint FLAG_ON = -1;
constexpr gint FLAG_OFF = 0;

// The menu is built anew at each popup; the one before it has closed by
// then and goes away, so at most one menu is kept. A popup menu belongs to
// no container: the floating reference gtk_menu_new hands back is this
// file's to sink and to drop, or every menu ever shown would stay.
void release_tray_menu()
{
    if (widgets.tray_menu == nullptr)
        return;
    gtk_widget_destroy(widgets.tray_menu);
    g_object_unref(widgets.tray_menu);
    widgets.tray_menu = nullptr;
}

// A PPPoE session is up, or pppd is bringing a dropped one back: either is
// a link the user may hang up, and that closing a window keeps.
bool link_held()
{
    return is_pppoe_on() || pppd_redials();
}

bool main_window_active()
{
    return gtk_window_is_active(GTK_WINDOW(main_window));
}

void append_item(GtkWidget *menu, const char *text, GCallback handler, gint flag)
{
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(text);
    g_signal_connect(item, "activate", handler, GINT_TO_POINTER(flag));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
}

GtkWidget *build_tray_menu()
{
    GtkWidget *menu = gtk_menu_new();
    if (link_held())
        append_item(menu, _("_Disconnect"), G_CALLBACK(on_connect_item), FLAG_ON);
    else
        append_item(menu, _("_Connect"), G_CALLBACK(on_connect_item), FLAG_OFF);
    if (main_window_active())
        append_item(menu, _("_Hide"), G_CALLBACK(on_show_item), FLAG_ON);
    else
        append_item(menu, _("_Show"), G_CALLBACK(on_show_item), FLAG_OFF);

    GtkWidget *separator = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
    gtk_widget_show(separator);

    append_item(menu, _("_Quit"), G_CALLBACK(on_quit_item), 0);
    gtk_widget_show(menu);
    return menu;
}

// The key values' low bytes the filter looks at. Only the low byte counts,
// so an ASCII character and a key whose value ends in the same byte are
// taken alike.
constexpr guint KEY_DELETE = GDK_KEY_Delete & 0xff;
constexpr guint KEY_ESCAPE = GDK_KEY_Escape & 0xff;
constexpr guint KEY_KP_DELETE = GDK_KEY_KP_Delete & 0xff;
constexpr guint KEY_RETURN = GDK_KEY_Return & 0xff;
constexpr guint KEY_LINEFEED = GDK_KEY_Linefeed & 0xff;

bool is_quit_key(guint c)
{
    return c == KEY_DELETE || c == KEY_ESCAPE || c == KEY_KP_DELETE;
}

// Characters a shell would treat specially never reach the form's fields.
bool is_filtered_char(guint c)
{
    switch (c) {
    case '&': case '*': case ';': case '>': case '<': case '|': case '?':
        return true;
    default:
        return false;
    }
}

// Enter connects from the form only; with a session up it is an ordinary key.
gboolean enter_pressed(GtkNotebook *book)
{
    if (gtk_notebook_get_current_page(book) != FORM_PAGE)
        return FALSE;
    if (is_pppoe_on())
        return FALSE;
    connect_ppp(nullptr, nullptr);
    return TRUE;
}

void hang_up_and_quit()
{
    dis_connect();
    gtk_main_quit();
}

} // namespace

void on_tray_activate(GtkStatusIcon *, gpointer)
{
    if (main_window_active()) {
        gtk_widget_hide(main_window);
        return;
    }
    gtk_window_present(GTK_WINDOW(main_window));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), NETSTATUS_PAGE);
}

void on_tray_popup(GtkStatusIcon *, guint, guint, gpointer)
{
    release_tray_menu();
    widgets.tray_menu = GTK_WIDGET(g_object_ref_sink(build_tray_menu()));
    gtk_menu_popup(GTK_MENU(widgets.tray_menu), nullptr, nullptr, nullptr, nullptr, 1,
                   gtk_get_current_event_time());
}

void on_connect_item(GtkMenuItem *, gpointer flag)
{
    run_handler({"on_connect_item()", "on_connect_item():"}, while_busy::refuse, [flag] {
        if (GPOINTER_TO_INT(flag) == FLAG_OFF) {
            connect_ppp(nullptr, nullptr);
            return;
        }
        dis_connect();
        gtk_widget_hide(status_window);
        gtk_status_icon_set_from_stock(status_icon, GTK_STOCK_REFRESH);
    });
}

void on_show_item(GtkMenuItem *, gpointer flag)
{
    if (GPOINTER_TO_INT(flag) != FLAG_OFF)
        gtk_widget_hide(main_window);
    else
        gtk_window_present(GTK_WINDOW(main_window));
}

void on_quit_item(GtkMenuItem *, gpointer)
{
    run_handler({"on_quit_item()", "on_quit_item():"}, while_busy::refuse, hang_up_and_quit);
}

// Online, the window only goes to the tray: the link stays up.
gboolean on_main_delete(GtkWidget *window, GdkEvent *, gpointer)
{
    run_handler({"on_main_delete()", "on_main_delete():"}, while_busy::refuse, [window] {
        if (link_held())
            gtk_widget_hide(window);
        else
            hang_up_and_quit();
    });
    return TRUE;
}

gboolean on_status_delete(GtkWidget *window, GdkEvent *, gpointer)
{
    run_handler({"on_status_delete()", "on_status_delete():"}, while_busy::refuse, [window] {
        gtk_widget_hide(window);
        hang_up_and_quit();
    });
    return TRUE;
}

void on_disconn_clicked(GtkWidget *, gpointer)
{
    run_handler({"on_disconn_clicked()", "on_disconn_clicked():"}, while_busy::refuse, [] {
        if (link_held())
            dis_connect();
        g_print("quit for cancled !\n");
        gtk_main_quit();
    });
}

// Only the key value's low byte counts, whatever the modifiers.
gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer book)
{
    guint c = event->keyval & 0xff;
    if (c == KEY_RETURN || c == KEY_LINEFEED)
        return enter_pressed(GTK_NOTEBOOK(book));
    // A quitting key is still handed on to GTK: the main loop ends after it.
    if (is_quit_key(c))
        run_handler({"on_key_press()", "on_key_press():"}, while_busy::refuse, gtk_main_quit);
    return is_filtered_char(c) ? TRUE : FALSE;
}
