// SPDX-License-Identifier: GPL-2.0-or-later
// The dialer's windows read from outside through X: which window has which
// title, when it is repainted (Damage), what it shows, and whether its main
// loop answers (_NET_WM_PING, which GDK answers from its event dispatch).
#include "perf.h"

#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

// Windows come and go while they are looked at: an error about one that has
// gone must not end the run.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

// Sets the error handler before connecting. Xlib keeps one handler per process, so it covers the
// other connections opened here too.
Display *open_display()
{
    XSetErrorHandler(ignore_x_error);
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        fail("cannot open the X display (DISPLAY is not set?)");
    return dpy;
}

std::string window_title(Display *dpy, Window w)
{
    char *name = nullptr;
    std::string title;
    // No title, or a window already gone, gives an empty string. The name is Xlib's allocation, so
    // it is copied before being freed.
    if (XFetchName(dpy, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

namespace {

// The first viewable top-level window that match accepts; None when there
// is none.
Window find_top_level(Display *dpy,
                      const std::function<bool(Window, const XWindowAttributes &)> &match)
{
    Window root_return, parent, *kids = nullptr;
    unsigned count = 0;
    Window found = None;
    // Only direct children of the root are looked at. They come bottom to top in stacking order,
    // so the lowest match wins.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &kids, &count))
        return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        XWindowAttributes attrs;
        // The call returns zero if the window vanished since the query; testing it first keeps the
        // unset attrs from being read.
        if (XGetWindowAttributes(dpy, kids[i], &attrs) && attrs.map_state == IsViewable &&
            match(kids[i], attrs))
            found = kids[i];
    }
    if (kids)
        XFree(kids);
    return found;
}

std::string window_class(Display *dpy, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint))
        return "";
    std::string res_class = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return res_class;
}

} // namespace

Window find_window(Display *dpy, const std::string &title)
{
    return find_top_level(dpy, [&](Window w, const XWindowAttributes &) {
        return window_title(dpy, w) == title;
    });
}

Window find_other_window(Display *dpy, const std::string &res_class,
                         const std::vector<std::string> &titles)
{
    // Menus and tooltips are override-redirect: a dialog is not.
    return find_top_level(dpy, [&](Window w, const XWindowAttributes &attrs) {
        // The flag is already at hand, while class and title each cost a round trip to the server,
        // so it is tested first.
        return !attrs.override_redirect && window_class(dpy, w) == res_class &&
               std::find(titles.begin(), titles.end(), window_title(dpy, w)) == titles.end();
    });
}

// Folds each pixel into a running value, row by row, so the position of a pixel counts as well as
// its colour. 0 stands for a window that could not be read.
unsigned long long window_hash(Display *dpy, Window w)
{
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs))
        return 0;
    XImage *image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned long long hash = 1469598103934665603ull;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            hash = (hash ^ XGetPixel(image, x, y)) * 1099511628211ull;
    XDestroyImage(image);
    return hash;
}

damage_watch watch_damage(Display *dpy, Window w)
{
    damage_watch d;
    int error_base;
    if (!XDamageQueryExtension(dpy, &d.event_base, &error_base))
        fail("the X server has no Damage extension");
    d.dpy = dpy;
    // This report level sends one event when the damaged region stops being empty, then nothing
    // more until the region is emptied. The sync puts the watch in place before the caller goes
    // on.
    d.damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    XSync(dpy, False);
    return d;
}

// Empties the event queue and tells whether the window was repainted since the last call; several
// repaints may count as one. The subtract clears the whole region, without which no further event
// would come.
bool take_damage(damage_watch &d)
{
    bool damaged = false;
    while (XPending(d.dpy)) {
        XEvent ev;
        XNextEvent(d.dpy, &ev);
        if (ev.type == d.event_base + XDamageNotify) {
            damaged = true;
            XDamageSubtract(d.dpy, d.damage, None, None);
        }
    }
    if (damaged)
        XFlush(d.dpy);
    return damaged;
}

pinger make_pinger(Window target)
{
    pinger p;
    p.dpy = open_display();
    p.target = target;
    // A window answers a ping by sending the message on to the root window, where this mask lets
    // the connection receive it.
    XSelectInput(p.dpy, DefaultRootWindow(p.dpy), SubstructureNotifyMask);
    XSync(p.dpy, False);
    return p;
}

void send_ping(pinger &p)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = p.target;
    ev.xclient.message_type = XInternAtom(p.dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(p.dpy, "_NET_WM_PING", False));
    // The protocol's timestamp field carries the serial instead; it comes back unchanged and tells
    // which ping was answered.
    ev.xclient.data.l[1] = ++p.serial;
    ev.xclient.data.l[2] = long(p.target);
    XSendEvent(p.dpy, p.target, False, NoEventMask, &ev);
    XFlush(p.dpy);
    p.sent_at = now_ms();
    p.waiting = true;
}

// Passes on the serial of every answer from the target, including late ones, and leaves the
// waiting flag and send time alone. It drains the same queue as take_pong, so an answer read by
// one is lost to the other.
void take_pongs(pinger &p, const std::function<void(long serial)> &answered)
{
    while (XPending(p.dpy)) {
        XEvent ev;
        XNextEvent(p.dpy, &ev);
        if (ev.type == ClientMessage && ev.xclient.window == DefaultRootWindow(p.dpy) &&
            ev.xclient.data.l[2] == long(p.target))
            answered(ev.xclient.data.l[1]);
    }
}

// Returns the milliseconds since the last ping, or -1 if its answer is not in yet. Only the newest
// serial counts: after pings 4 and 5, a late answer to 4 is dropped. The time runs until this call
// reads the answer, so infrequent polling lengthens it.
double take_pong(pinger &p)
{
    double rtt = -1;
    while (XPending(p.dpy)) {
        XEvent ev;
        XNextEvent(p.dpy, &ev);
        if (ev.type == ClientMessage && p.waiting && ev.xclient.data.l[1] == p.serial) {
            rtt = now_ms() - p.sent_at;
            p.waiting = false;
        }
    }
    return rtt;
}
