// Temporary: lets the tree link while this subsystem is being written.
#include "profiles/profiles.h"
// g_error logs its message and then aborts the process, so control does not come back and a body
// with a return type needs no return statement.
bool is_profile_name(const std::string &) { g_error("not built yet"); }
void list_profiles(GtkWidget *) { g_error("not built yet"); }
// The parameters match a GtkComboBox "changed" handler, so it can be connected without a wrapper.
void on_profile_changed(GtkComboBox *, gpointer) { g_error("not built yet"); }
void load_active_pro(GtkWidget *) { g_error("not built yet"); }
std::optional<std::string> get_username_from(const std::string &) { g_error("not built yet"); }
void save_profile(const std::string &, const std::string &) { g_error("not built yet"); }
void on_del_clicked(GtkWidget *, gpointer) { g_error("not built yet"); }
void fill_iface_combo() { g_error("not built yet"); }
std::string ethernet_iface() { g_error("not built yet"); }
// The abort comes before any file is touched.
void write_password_file(const std::string &, const std::string &, const std::string &) { g_error("not built yet"); }
void remove_old_user(const std::string &, const std::string &) { g_error("not built yet"); }
int save_pro_changed(const std::string &) { g_error("not built yet"); }
std::optional<std::string> get_passwd_of(const char *) { g_error("not built yet"); }
