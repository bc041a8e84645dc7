// The one modal dialog of the dialer: a text, OK and optionally Cancel.
#include "ui/ui.h"

namespace {

constexpr gint RESPONSE_OK = 2;
constexpr gint RESPONSE_CANCEL = 1;

// Arms the automatic OK. The source is kept so that it can be taken away
// before the dialog (and with it the button) is destroyed.
GSource *arm_auto_ok(GtkWidget *ok_button, unsigned delay_seconds)
{
    GSource *timer = g_timeout_source_new_seconds(delay_seconds);
    g_source_set_callback(timer, auto_ok, ok_button, nullptr);
    g_source_attach(timer, nullptr);
    return timer;
}

} // namespace

gboolean auto_ok(gpointer ok_button)
{
    if (ok_button != nullptr && GTK_IS_BUTTON(ok_button))
        gtk_button_clicked(GTK_BUTTON(ok_button));
    return FALSE;
}

int message_dialog(const char *text, unsigned delay_seconds, bool with_cancel)
{
    GtkWidget *dialog = gtk_dialog_new();
    GtkWidget *label = gtk_label_new(text != nullptr ? text : "label");
    GtkWidget *ok = gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_OK, RESPONSE_OK);
    if (with_cancel)
        gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, RESPONSE_CANCEL);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), label);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(gtk_dialog_get_action_area(GTK_DIALOG(dialog))),
                              GTK_BUTTONBOX_CENTER);

    GSource *timer = delay_seconds != 0 ? arm_auto_ok(ok, delay_seconds) : nullptr;

    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_widget_show_all(dialog);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    // Held across the run: whatever ends the dialog, it is destroyed here.
    g_object_ref(dialog);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));

    if (timer != nullptr) {
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    return response;
}
