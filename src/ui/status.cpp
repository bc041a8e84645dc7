// SPDX-License-Identifier: GPL-2.0-or-later
// How the windows show the link: the status window and its text, the tray
// icon's image and tooltip, and the failure dialog.
#include "ui/ui.h"
#include "ui/widgets.h"

#include <string>

#include <glib/gi18n-lib.h>

#include "connection/connection.h"
#include "common/resources.h"

// These functions push the link's state into the shared widgets and keep none themselves. Only
// set_status copes with a missing tray icon, though it still needs the status label; the others
// that touch the icon need it built first. An attempt swaps the main window for the status window,
// and a failure swaps them back.
void set_status(const char *text, const char *reason)
{
    gtk_label_set_text(GTK_LABEL(status_label), text);
    if (status_icon == nullptr)
        return;
    // The reason must not be null, since its first byte is read; "Down" with "timeout" gives
    // "Down\ntimeout".
    std::string tip = reason[0] == '\0' ? text : std::string(text) + "\n" + reason;
    gtk_status_icon_set_tooltip_text(status_icon, tip.c_str());
}

void show_idle_status()
{
    gtk_status_icon_set_tooltip_text(status_icon, is_pppoe_on() ? _("A PPPoE link is up")
                                                                : _("Not connected"));
}

void show_attempt_started()
{
    gtk_widget_hide(main_window);
    gtk_widget_show(status_window);
}

void show_link_up()
{
    gtk_status_icon_set_from_stock(status_icon, "gtk-network");
    // The main window stays hidden after an attempt, leaving the tray icon.
    gtk_widget_hide(status_window);
}

void show_link_down()
{
    gtk_status_icon_set_from_stock(status_icon, "gtk-refresh");
}

void show_link_failed(const char *text, const char *reason)
{
    // The windows change places only once the dialog has returned.
    message_dialog_detail(text, reason, 0, true);
    gtk_widget_hide(status_window);
    gtk_widget_show(main_window);
}

void show_no_helper()
{
    const char *user = g_get_user_name();
    // Owns the formatted text until the dialog returns; "USER" keeps a null name away from %s.
    unique_gchar how(g_strdup_printf(
        _("Start the dialer with the command corvane-launch, or from the desktop's menu. "
          "Only members of the group dip may start it: root adds you with "
          "\"adduser %s dip\", and the change holds from your next login."),
        user != nullptr ? user : "USER"));
    message_dialog_detail(_("This window cannot dial: it was started without corvane-launch."),
                          how.get(), 0, false);
}
