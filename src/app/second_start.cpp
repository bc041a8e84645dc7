// SPDX-License-Identifier: GPL-2.0-or-later
// A second start of the dialer by the same user on the same display brings
// the running dialer's main window up before it ends.
//
// The running dialer owns an X selection on its display whose name carries
// its user id; a refused start sends one client message to that
// selection's owner. Only clients of that display can reach it, and they
// can raise and map its windows through X directly anyway: the message
// gives them nothing more. Another user's start looks for the selection of
// its own id on its own display, finds none, and shows nothing of the
// running dialer. The message carries no data: it can only bring the main
// window up, never change the link or the form.
#include "app/app.h"

#include <string>

#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "ui/ui.h"

namespace {

constexpr const char *show_message = "_CORVANE_SHOW_MAIN_WINDOW";

std::string selection_name()
{
    return "_CORVANE_WINDOWS_U" + std::to_string(getuid());
}

// The owner window of the selection: it takes the message.
GtkWidget *mailbox;

GdkFilterReturn on_mailbox_event(GdkXEvent *xevent, GdkEvent *, gpointer)
{
    const XEvent *e = static_cast<const XEvent *>(xevent);
    if (e->type != ClientMessage)
        return GDK_FILTER_CONTINUE;
    GdkDisplay *display = gtk_widget_get_display(mailbox);
    if (e->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(display, show_message))
        return GDK_FILTER_CONTINUE;
    show_main_window_again();
    return GDK_FILTER_REMOVE;
}

// The refused start ends at once after its message: an error for an owner
// that went meanwhile must not end it through Xlib's default handler.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

void answer_second_starts()
{
    // Without a display (the pid file taken before the toolkit runs) there
    // is no one to answer.
    if (mailbox != nullptr || gdk_display_get_default() == nullptr)
        return;
    mailbox = gtk_invisible_new();
    gtk_widget_realize(mailbox);
    GdkDisplay *display = gtk_widget_get_display(mailbox);
    Window own = GDK_WINDOW_XID(mailbox->window);
    XSetSelectionOwner(GDK_DISPLAY_XDISPLAY(display),
                       gdk_x11_get_xatom_by_name_for_display(display, selection_name().c_str()), own,
                       CurrentTime);
    gdk_window_add_filter(mailbox->window, on_mailbox_event, nullptr);
}

// A connection of its own: the refused start's windows, mapped in its own
// connection's buffer, never reach the screen, as that buffer is never sent.
void show_running_dialer()
{
    GdkDisplay *own_display = gdk_display_get_default();
    if (own_display == nullptr)
        return;
    Display *x = XOpenDisplay(gdk_display_get_name(own_display));
    if (x == nullptr)
        return;
    // No dialer of this user ever ran on the display when the name is unknown.
    Atom selection = XInternAtom(x, selection_name().c_str(), True);
    Window owner = selection != None ? XGetSelectionOwner(x, selection) : None;
    if (owner != None) {
        XErrorHandler before = XSetErrorHandler(ignore_x_error);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = owner;
        e.xclient.message_type = XInternAtom(x, show_message, False);
        e.xclient.format = 32;
        XSendEvent(x, owner, False, NoEventMask, &e);
        XSync(x, False);
        XSetErrorHandler(before);
    }
    XCloseDisplay(x);
}
