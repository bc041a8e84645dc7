// SPDX-License-Identifier: GPL-2.0-or-later
// The "Netstatus" page: a label that shows, tick by tick, the traffic text
// the statistics make.
#include "ui/ui.h"
#include "ui/widgets.h"

#include <optional>
#include <string>

#include "connection/connection.h"
#include "stats/stats.h"

GtkWidget *create_netstatus_page()
{
    GtkWidget *page = gtk_fixed_new();
    netstatus_label = gtk_label_new("");
    gtk_fixed_put(GTK_FIXED(page), netstatus_label, 10, 20);
    g_timeout_add_seconds(NETSTATUS_TICK_SECONDS, update_netstatus, netstatus_label);
    gtk_widget_show(page);
    gtk_widget_show(netstatus_label);
    return page;
}

gboolean update_netstatus(gpointer label)
{
    // Only the device statistics that cannot be opened end the timer.
    gboolean again = TRUE;
    run_handler({"update_netstatus()", "update_netstatus():"}, while_busy::run, [&] {
        std::optional<std::string> text = netstatus_tick();
        if (!text) {
            again = FALSE;
            return;
        }
        // Offline the text stays empty tick after tick: setting it again
        // would only have the label lay itself out anew for nothing.
        if (label && *text != gtk_label_get_text(GTK_LABEL(label)))
            gtk_label_set_text(GTK_LABEL(label), text->c_str());
    });
    return again;
}
