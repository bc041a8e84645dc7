// SPDX-License-Identifier: GPL-2.0-or-later
// The one modal dialog of the dialer: a text, OK and optionally Cancel.
#include "ui/ui.h"

#include "common/resources.h"

namespace {

constexpr gint response_id(dialog_answer answer)
{
    return static_cast<gint>(answer);
}

// Arms the automatic OK. The source is kept so that it can be taken away
// before the dialog (and with it the button) is destroyed.
GSource *arm_auto_ok(GtkWidget *ok_button, unsigned delay_seconds)
{
    GSource *timer = g_timeout_source_new_seconds(delay_seconds);
    g_source_set_callback(timer, auto_ok, ok_button, nullptr);
    g_source_attach(timer, nullptr);
    return timer;
}

// The detail is pppd's own words: shown as they are, smaller, below the
// dialog's text. Not selectable: a selectable label would take the focus
// from OK, which Enter must press.
GtkWidget *detail_label(const char *detail)
{
    GtkWidget *label = gtk_label_new(nullptr);
    unique_gchar markup(g_markup_printf_escaped("<small>%s</small>", detail));
    gtk_label_set_markup(GTK_LABEL(label), markup.get());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    return label;
}

} // namespace

gboolean auto_ok(gpointer ok_button)
{
    if (ok_button != nullptr && GTK_IS_BUTTON(ok_button))
        gtk_button_clicked(GTK_BUTTON(ok_button));
    return FALSE;
}

dialog_answer message_dialog(const char *text, unsigned delay_seconds, bool with_cancel)
{
    return message_dialog_detail(text, nullptr, delay_seconds, with_cancel);
}

dialog_answer message_dialog_detail(const char *text, const char *detail, unsigned delay_seconds,
                          bool with_cancel)
{
    GtkWidget *dialog = gtk_dialog_new();
    GtkWidget *label = gtk_label_new(text != nullptr ? text : "label");
    GtkWidget *ok = gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_OK, response_id(dialog_answer::ok));
    if (with_cancel)
        gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, response_id(dialog_answer::cancel));
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_add(GTK_CONTAINER(content), label);
    if (detail != nullptr && detail[0] != '\0')
        gtk_box_pack_start(GTK_BOX(content), detail_label(detail), FALSE, FALSE, 4);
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
    return static_cast<dialog_answer>(response);
}

void tell_user(const char *text)
{
    message_dialog(text, 0, false);
}

bool user_agrees(const char *question)
{
    return message_dialog(question, 0, true) == dialog_answer::ok;
}
