// The optional interface chooser: filled with the interfaces a new peer
// file's plugin line may name, as the helper finds them.
#include "profiles/internal.h"

#include <glib.h>

#include "app/app.h"
#include "profiles/profiles.h"

GtkWidget *iface_combo = nullptr;

void fill_iface_combo()
{
    if (iface_combo == nullptr)
        return;
    // The helper says so when the device statistics cannot be read.
    helper_reply reply = ask_helper(request_kind::list_ifaces);
    if (!reply.done)
        return;
    for (const auto &iface : reply.fields)
        chooser_append(iface_combo, iface);
    gtk_combo_box_set_active(GTK_COMBO_BOX(iface_combo), 0);
    g_print("%s is actived.\n", chooser_text(iface_combo).c_str());
}

std::string plugin_iface_choice()
{
    return iface_combo != nullptr ? chooser_text(iface_combo) : std::string();
}
