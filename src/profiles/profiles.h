// Profiles and secrets: peer files, the PAP/CHAP secrets files and the
// password lookup.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>

// A profile name names a file only when it is a single file name.
bool is_profile_name(const std::string &name);

// What a save could not write: the file and the system's words for why. An
// empty path means everything was written.
struct write_result {
    std::string path;
    std::string reason;
    bool ok() const { return path.empty(); }
};

// ---- peer profiles ----
// The entry's text for a chooser with an entry, else the active row's text
// (empty when no row is active).
std::string chooser_text(GtkWidget *chooser);
void list_profiles(GtkWidget *chooser);
void on_profile_changed(GtkComboBox *chooser, gpointer data);
void load_active_pro(GtkWidget *chooser);
std::optional<std::string> get_username_from(const std::string &path);
write_result save_profile(const std::string &user, const std::string &profile);
void on_del_clicked(GtkWidget *button, gpointer data);
// The file the profile's peer file names in its last logfile option, where
// pppd writes its messages besides the system logger; none without one.
std::optional<std::string> peer_logfile(const std::string &profile);
void fill_iface_combo();
// The interface a new peer file's plugin line names.
std::string ethernet_iface();

// ---- secrets files ----
write_result write_password_file(const std::string &user, const std::string &password,
                                 const std::string &path);
write_result remove_old_user(const std::string &path, const std::string &user);
// 1 when it saved, 0 when the form matched the stored values, -1 when the
// form could not be stored (a value that cannot be stored safely, or a file
// that could not be written): the caller must not dial.
int save_pro_changed(const std::string &profile);

// ---- secrets lines ----
std::optional<std::string> get_passwd_of(const char *user);
