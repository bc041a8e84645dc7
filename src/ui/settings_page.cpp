// SPDX-License-Identifier: GPL-2.0-or-later
// The "Seting" page: sharing the PPP link and choosing the default route,
// both through helper scripts installed with the dialer.
#include "ui/ui.h"

#include <string>

#include <glib/gi18n-lib.h>

#include "connection/connection.h"
#include "client/client.h"

namespace {

// Limits what the entry holds, while the width below only sizes the visible field: a text of 10 to
// 15 characters is still accepted and scrolls.
constexpr gint GATEWAY_MAX = 15;
constexpr gint GATEWAY_WIDTH_CHARS = 9;

// The signal handlers receive pointers to these two, so they must outlive the page. The share
// entry stays null because the share branches never read it; create_setting_page fills in the
// other.
toggle_arg share_arg = {nullptr, setting_kind::share};
toggle_arg route_arg = {nullptr, setting_kind::route};

// The gateway is what the user typed: it goes to the script as one argument,
// never through a command line that could split or reinterpret it.
int run_defroute(const std::string &gateway)
{
    auto ran = helper_run_script(defroute_run{gateway}, true);
    // A request that did not complete becomes -1, so set_gateway's test for non-zero covers it
    // together with the script's own failures.
    return ran.done() ? ran.reply->result : -1;
}

void set_gateway(const std::string &gateway)
{
    if (run_defroute(gateway) != 0)
        g_print("Set gateway failure !\n");
}

void route_on(GtkWidget *entry)
{
    gtk_editable_set_editable(GTK_EDITABLE(entry), TRUE);
    // The text already in the entry is applied at once, without waiting for Enter. An emptied
    // entry falls back to DEFROUTE_VIA_LINK, the text the page starts with.
    std::string gateway = gtk_entry_get_text(GTK_ENTRY(entry));
    if (gateway.empty())
        helper_run_script(defroute_run{DEFROUTE_VIA_LINK}, false);
    else
        set_gateway(gateway);
}

void setting_checked(const toggle_arg &arg)
{
    if (arg.kind == setting_kind::share)
        helper_run_script(share_run{true}, false);
    else
        route_on(arg.entry);
}

void setting_unchecked(const toggle_arg &arg)
{
    // Unchecking the share runs its script with false; unchecking the route runs none and only
    // locks the entry, whose text is kept for the next check.
    if (arg.kind == setting_kind::share)
        helper_run_script(share_run{false}, false);
    else
        gtk_editable_set_editable(GTK_EDITABLE(arg.entry), FALSE);
}

} // namespace

const char *default_gateway()
{
    return DEFROUTE_VIA_LINK;
}

GtkWidget *create_setting_page()
{
    GtkWidget *page = gtk_fixed_new();
    GtkWidget *share_button = gtk_check_button_new_with_mnemonic(_("share"));
    GtkWidget *route_button = gtk_check_button_new_with_mnemonic(_("set route"));
    GtkWidget *gateway_entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(gateway_entry), GATEWAY_MAX);
    gtk_entry_set_text(GTK_ENTRY(gateway_entry), default_gateway());
    gtk_entry_set_width_chars(GTK_ENTRY(gateway_entry), GATEWAY_WIDTH_CHARS);
    gtk_editable_set_editable(GTK_EDITABLE(gateway_entry), FALSE);

    gtk_fixed_put(GTK_FIXED(page), share_button, 60, 20);
    gtk_fixed_put(GTK_FIXED(page), route_button, 60, 50);
    gtk_fixed_put(GTK_FIXED(page), gateway_entry, 85, 80);

    // Set before the handlers are connected, since checking or unchecking the route dereferences
    // it.
    route_arg.entry = gateway_entry;
    g_signal_connect(share_button, "toggled", G_CALLBACK(on_setting_toggled), &share_arg);
    g_signal_connect(route_button, "toggled", G_CALLBACK(on_setting_toggled), &route_arg);
    g_signal_connect(gateway_entry, "activate", G_CALLBACK(on_gateway_activate), nullptr);

    gtk_widget_show_all(page);
    return page;
}

namespace {

// The button goes back to what the script last made true.
void undo_toggle(GtkToggleButton *button, gpointer data)
{
    // gtk_toggle_button_set_active emits "toggled", which without the block would run the script
    // for the reversal too. The block matches both function and data, so data must be the pointer
    // given at connection.
    g_signal_handlers_block_by_func(button, reinterpret_cast<gpointer>(on_setting_toggled), data);
    gtk_toggle_button_set_active(button, !gtk_toggle_button_get_active(button));
    g_signal_handlers_unblock_by_func(button, reinterpret_cast<gpointer>(on_setting_toggled), data);
}

void run_toggled(GtkToggleButton *button, const toggle_arg &arg)
{
    const char *label = gtk_button_get_label(GTK_BUTTON(button));
    // "toggled" arrives after the state has changed, so active here means the user has just
    // checked the button.
    if (gtk_toggle_button_get_active(button)) {
        setting_checked(arg);
        g_print("button %d: %s selected .\n", static_cast<int>(arg.kind), label);
    } else {
        setting_unchecked(arg);
        g_print("button %d :%s canceled .\n", static_cast<int>(arg.kind), label);
    }
}

void run_gateway(GtkEntry *entry)
{
    std::string gateway = gtk_entry_get_text(entry);
    // Unlike checking the route button, Enter on an empty entry leaves the route alone.
    if (gateway.empty())
        g_print("Nothing be done .\n");
    else
        set_gateway(gateway);
}

} // namespace

void on_setting_toggled(GtkToggleButton *button, gpointer data)
{
    const toggle_arg &arg = *static_cast<const toggle_arg *>(data);
    // When run_handler returns false the click is reversed: a button just checked ends up
    // unchecked.
    if (!run_handler({"on_setting_toggled()", "on_setting_toggled(): "}, while_busy::refuse,
                     [&] { run_toggled(button, arg); }))
        undo_toggle(button, data);
}

void on_gateway_activate(GtkEntry *entry, gpointer)
{
    // The result is not needed here: there is no button state to put back, and the typed text
    // stays for another Enter.
    run_handler({"on_gateway_activate()", "on_gateway_activate(): "}, while_busy::refuse,
                [entry] { run_gateway(entry); });
}
