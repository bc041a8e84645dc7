// SPDX-License-Identifier: GPL-2.0-or-later
// The optional interface chooser: filled with the interfaces a new peer
// file's plugin line may name, by the interface rule.
#include "ui/ui.h"
#include "ui/widgets.h"

#include <glib.h>

#include "common/common.h"
#include "corvane_paths.h"

void fill_iface_combo()
{
    if (iface_combo == nullptr)
        return;
    // The device statistics and the sysfs network class are open to every
    // user: the windows apply the interface rule themselves.
    auto found = machine_ethernet_ifaces();
    if (!found) {
        g_print("Can't fopen %s .\nWill not work.\n", DEV_STATS_FILE);
        return;
    }
    for (const auto &iface : *found)
        chooser_append(iface_combo, iface);
    gtk_combo_box_set_active(GTK_COMBO_BOX(iface_combo), 0);
    g_print("%s is actived.\n", chooser_text(iface_combo).c_str());
}

std::string chosen_iface()
{
    return iface_combo != nullptr ? chooser_text(iface_combo) : std::string();
}
