// Temporary: lets the tree link while this subsystem is being written.
#include "ui/ui.h"
GtkWidget *main_window, *notebook, *profile_combo, *user_entry, *passwd_entry;
GtkWidget *status_window, *status_label, *netstatus_label;
GtkStatusIcon *status_icon;
// g_error does not return, which is why functions with a result have no return statement.
GtkWidget *create_main_window() { g_error("not built yet"); }
GtkWidget *create_status_window() { g_error("not built yet"); }
GtkWidget *create_notebook(GtkWidget *, GtkWidget *) { g_error("not built yet"); }
void add_notebook_page(GtkWidget *, GtkWidget *, const char *) { g_error("not built yet"); }
GtkWidget *create_netstatus_page() { g_error("not built yet"); }
GtkWidget *create_about_page() { g_error("not built yet"); }
int message_dialog(const char *, unsigned, bool) { g_error("not built yet"); }
gboolean auto_ok(gpointer) { g_error("not built yet"); }
void on_tray_activate(GtkStatusIcon *, gpointer) { g_error("not built yet"); }
void on_tray_popup(GtkStatusIcon *, guint, guint, gpointer) { g_error("not built yet"); }
void on_connect_item(GtkMenuItem *, gpointer) { g_error("not built yet"); }
void on_show_item(GtkMenuItem *, gpointer) { g_error("not built yet"); }
void on_quit_item(GtkMenuItem *, gpointer) { g_error("not built yet"); }
gboolean on_main_delete(GtkWidget *, GdkEvent *, gpointer) { g_error("not built yet"); }
gboolean on_status_delete(GtkWidget *, GdkEvent *, gpointer) { g_error("not built yet"); }
void on_disconn_clicked(GtkWidget *, gpointer) { g_error("not built yet"); }
gboolean on_key_press(GtkWidget *, GdkEventKey *, gpointer) { g_error("not built yet"); }
GtkWidget *create_setting_page() { g_error("not built yet"); }
const char *default_gateway() { g_error("not built yet"); }
void on_setting_toggled(GtkToggleButton *, gpointer) { g_error("not built yet"); }
void on_gateway_activate(GtkEntry *, gpointer) { g_error("not built yet"); }
