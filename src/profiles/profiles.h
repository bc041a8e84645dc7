// Profiles and secrets: peer files, the PAP/CHAP secrets files and the
// password lookup.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>

// The longest profile name; the chooser takes no more.
inline constexpr int PROFILE_NAME_MAX = 32;
// The one rule for profile names, asked wherever a name enters (typed,
// listed, loaded) and before it is saved, deleted, dialled or hung up:
// 1 to PROFILE_NAME_MAX of A-Z a-z 0-9 . _ -, not beginning with '.' or '-'.
bool is_profile_name(const std::string &name);
// The name as a diagnostic line shows it: quotes, backslashes, control
// characters and bytes beyond ASCII escaped.
std::string escaped_name(const std::string &name);
// For what the user asks of a name (connect, delete): a name that breaks the
// rule gets one diagnostic line, prefixed by who, and a dialog that says which
// characters a profile name may hold. True when the name was refused.
bool refuse_profile_name(const std::string &name, const char *who);

// ---- peer profiles ----
// The entry's text for a chooser with an entry, else the active row's text
// (empty when no row is active).
std::string chooser_text(GtkWidget *chooser);
void list_profiles(GtkWidget *chooser);
void on_profile_changed(GtkComboBox *chooser, gpointer data);
void load_active_pro(GtkWidget *chooser);
std::optional<std::string> get_username_from(const std::string &path);
void save_profile(const std::string &user, const std::string &profile);
void on_del_clicked(GtkWidget *button, gpointer data);
void fill_iface_combo();
// The interface a new peer file's plugin line names.
std::string ethernet_iface();

// ---- secrets files ----
void write_password_file(const std::string &user, const std::string &password,
                         const std::string &path);
void remove_old_user(const std::string &path, const std::string &user);
// 1 when it saved, 0 when the form matched the stored values, -1 when the
// profile name breaks the rule or the form holds a value that cannot be
// stored safely (the caller must not dial).
int save_pro_changed(const std::string &profile);

// ---- secrets lines ----
std::optional<std::string> get_passwd_of(const char *user);
