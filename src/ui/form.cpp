// SPDX-License-Identifier: GPL-2.0-or-later
// The connection form: the profile chooser with its entry, the user name and
// the password. It shows what the profiles code loads, and hands it what
// the user typed.
#include "ui/ui.h"
#include "ui/widgets.h"

#include <glib.h>

#include "connection/connection.h"
#include "profiles/profiles.h"
#include "client/client.h"
#include "client/settings.h"

void list_profiles(GtkWidget *chooser)
{
    std::vector<std::string> names = stored_profiles();
    for (const auto &name : names)
        chooser_append(chooser, name);
    int count = static_cast<int>(names.size());
    // Activating the last row loads it into the form through "changed".
    gtk_combo_box_set_active(GTK_COMBO_BOX(chooser), count > 0 ? count - 1 : 0);
}

namespace {

void load_chosen(GtkComboBox *chooser)
{
    run_handler({"load_active_pro()", "load_active_pro: ", "\n", "load_active_pro:Malloc():"},
                while_busy::run, [chooser] { load_active_pro(GTK_WIDGET(chooser)); });
}

// A change of profile that came while the helper was at work waits for the
// end of that request: this source is ready only once the helper is free,
// so the main loop dispatches it on the first turn after the answer came,
// with no timer of its own.
struct queued_load {
    GSource source;
    GtkComboBox *chooser;
};

gboolean load_ready(GSource *)
{
    return !helper_busy();
}

gboolean load_prepare(GSource *source, gint *timeout)
{
    *timeout = -1;
    return load_ready(source);
}

gboolean load_dispatch(GSource *source, GSourceFunc, gpointer);
GSourceFuncs queued_load_funcs = {load_prepare, load_ready, load_dispatch, nullptr, nullptr, nullptr};

// The load waiting for its turn, if any: at most one is queued.
GSource *queued = nullptr;

gboolean load_dispatch(GSource *source, GSourceFunc, gpointer)
{
    // A change while this load waits for the helper queues the next one.
    g_source_unref(queued);
    queued = nullptr;
    // Changes made meanwhile are loaded together, as the chooser names them now.
    load_chosen(reinterpret_cast<queued_load *>(source)->chooser);
    return G_SOURCE_REMOVE;
}

void queue_load(GtkComboBox *chooser)
{
    if (queued != nullptr)
        return;
    queued = g_source_new(&queued_load_funcs, sizeof(queued_load));
    reinterpret_cast<queued_load *>(queued)->chooser = chooser;
    g_source_set_priority(queued, G_PRIORITY_HIGH);
    g_source_attach(queued, nullptr);
}

} // namespace

// Within the main loop the load comes right after the change, before the
// next event, but never inside it: the main loop runs while the helper
// answers, and the entry must not take the next key while it is still
// inserting the last one.
void on_profile_changed(GtkComboBox *chooser, gpointer)
{
    if (g_main_depth() == 0)
        load_chosen(chooser);
    else
        queue_load(chooser);
}

namespace {

void show_values(const shown_values &shown)
{
    gtk_entry_set_text(GTK_ENTRY(user_entry), shown.user.c_str());
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), shown.password.c_str());
}

} // namespace

void load_active_pro(GtkWidget *chooser)
{
    show_values(load_stored(chooser_text(chooser)));
}

namespace {

void delete_chosen_profile()
{
    std::string profile = chooser_text(profile_combo);
    if (refuse_profile_name(profile, "on_del_clicked()"))
        return;
    remove_stored_profile(profile);
    // Typed text has no row: row 0 is shown then and no row goes.
    GtkComboBox *chooser = GTK_COMBO_BOX(profile_combo);
    int removed = gtk_combo_box_get_active(chooser);
    gtk_combo_box_set_active(chooser, removed + 1);
    chooser_remove(profile_combo, removed);
}

} // namespace

void on_del_clicked(GtkWidget *, gpointer)
{
    run_handler({"on_del_clicked()", "on_del_clicked: ", "\n"}, while_busy::refuse,
                delete_chosen_profile);
}

namespace {

// The form as the user left it, read once.
form_values read_form()
{
    return {.profile = chooser_text(profile_combo),
            .user = gtk_entry_get_text(GTK_ENTRY(user_entry)),
            .password = gtk_entry_get_text(GTK_ENTRY(passwd_entry)),
            .iface = chosen_iface()};
}

// A new profile gains its row; the form shows the profile as stored.
void show_save(const std::string &profile, const form_save &saved)
{
    if (saved.created)
        chooser_append(profile_combo, profile);
    if (saved.shown)
        show_values(*saved.shown);
}

} // namespace

void connect_ppp(GtkWidget *, gpointer)
{
    run_handler({"connect_ppp()", "connect_ppp():"}, while_busy::refuse,
                [] {
                    form_values form = read_form();
                    show_save(form.profile, connect_form(form));
                });
}

int save_pro_changed(const std::string &profile)
{
    form_values form = read_form();
    form.profile = profile;
    form_save saved = save_form_values(form);
    show_save(profile, saved);
    return saved.result;
}
