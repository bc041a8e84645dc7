// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/profiles_form.h"

#include <sys/stat.h>

#include "client/settings.h"
#include "profiles/last_stored.h"
#include "profiles/profiles.h"
#include "support/profiles_helpers.h"
#include "support/support.h"
#include "support/ui_helpers.h"
#include "ui/ui.h"
#include "ui/widgets.h"

// Drives the real widgets of the profile form and records what a test changes around it. The
// widgets are globals that outlive a test, so SetUp builds them only while profile_combo is null
// and otherwise clears rows, texts and settings by hand. Tests type and read through the widgets,
// then compare snapshot maps or captured output.
GtkWidget *chooser_entry()
{
    return gtk_bin_get_child(GTK_BIN(profile_combo));
}

// The chooser and the two entries as the main window holds them.
void make_form()
{
    if (profile_combo != nullptr)
        return;
    ui_build_form();
    g_signal_connect(profile_combo, "changed", G_CALLBACK(on_profile_changed), nullptr);
    gtk_widget_show_all(main_window);
}

std::vector<std::string> rows()
{
    std::vector<std::string> texts;
    GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(profile_combo));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
        gchar *text = nullptr;
        gtk_tree_model_get(model, &it, 0, &text, -1);
        // The model hands out a copy of the string in column 0, hence the g_free once the vector
        // has its own.
        texts.push_back(text);
        g_free(text);
    }
    return texts;
}

int active_row()
{
    // GTK answers -1 when no row is chosen, as after text typed by hand.
    return gtk_combo_box_get_active(GTK_COMBO_BOX(profile_combo));
}

std::string form_user()
{
    return gtk_entry_get_text(GTK_ENTRY(user_entry));
}

std::string form_password()
{
    return gtk_entry_get_text(GTK_ENTRY(passwd_entry));
}

void type_profile(const std::string &text)
{
    // The combo box emits "changed" for this, so on_profile_changed has run by the time the call
    // returns.
    gtk_entry_set_text(GTK_ENTRY(chooser_entry()), text.c_str());
}

void peer_with_user(const std::string &name, const std::string &user)
{
    write_file(PEERS + name, "noauth\nuser \"" + user + "\"\n");
}

// Every file under /etc/ppp with its identity and text.
std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &name : dir_entries(dir)) {
        std::string path = dir + "/" + name;
        struct stat st;
        lstat(path.c_str(), &st);
        // lstat keeps a link to a directory from being descended into. The inode in the other
        // entries shows a file replaced by a new one with the same text.
        if (S_ISDIR(st.st_mode)) {
            files[path] = "dir";
            files.merge(snapshot(path));
        } else {
            files[path] = std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode) + ":" +
                          std::to_string(st.st_uid) + ":" + read_file(path);
        }
    }
    return files;
}

printed capture(const std::function<void()> &f)
{
    output_capture out(1), err(2);
    f();
    // Both texts are read while the captures still stand; their destructors then restore the
    // descriptors and delete the files.
    return {out.text(), err.text()};
}

void ProfileForm::SetUp()
{
    ASSERT_NE(gdk_display_get_default(), nullptr) << "needs a display (sandbox --x)";
    reset_etc_ppp();
    make_form();
    iface_combo = nullptr;
    // Emptying the chooser can run on_profile_changed; the capture keeps anything it prints out of
    // the test's output.
    capture([] {
        gtk_list_store_clear(GTK_LIST_STORE(gtk_combo_box_get_model(GTK_COMBO_BOX(profile_combo))));
        type_profile("");
    });
    gtk_entry_set_text(GTK_ENTRY(user_entry), "");
    gtk_entry_set_text(GTK_ENTRY(passwd_entry), "");
    // Settings are reset after the widgets, so nothing the change handler stored meanwhile reaches
    // the test.
    ppp_conf = ppp_settings{};
    last_stored_to_set() = stored_values{};
}

