// SPDX-License-Identifier: GPL-2.0-or-later
// The whole-program benchmark: processes it starts and watches from outside,
// the X side it reads the dialer's windows through, and the figures it
// writes. Everything runs inside tests/support/sandbox.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

// ---- time ----
double now_ms();
void sleep_ms(double ms);

// ---- processes ----
struct child {
    pid_t pid = -1;
    int out_fd = -1;   // the read end of its standard output, -1 when not piped
};
// Starts argv with standard output piped (or sent to /dev/null) and standard
// error sent to err_path (or /dev/null), in the C locale.
child start_child(const std::vector<std::string> &argv, bool pipe_out,
                  const std::string &err_path = "");
void stop_child(child &c);
// Reads what is there without waiting; false at the end of the output.
bool read_available(int fd, std::string &into);
// Nanoseconds this process (all its threads) has run on a CPU so far.
long long cpu_ns(pid_t pid);
// Resident set size in KiB.
long rss_kib(pid_t pid);
// The processes of this sandbox's mount namespace whose command line, with
// its NULs as blanks, is exactly cmdline.
std::vector<pid_t> sandbox_processes(const std::string &cmdline);
// True once pid holds path open at its end, as tail does once it follows.
bool follows_to_end(pid_t pid, const std::string &path);

// ---- waiting ----
// Polls cond every few milliseconds until it holds; aborts the run with a
// message naming what was awaited after timeout_ms.
void await(const char *what, double timeout_ms, const std::function<bool()> &cond);
[[noreturn]] void fail(const std::string &message);

// ---- X ----
Display *open_display();
// The viewable top-level window with that title, None when there is none.
Window find_window(Display *dpy, const std::string &title);
// The viewable top-level window of that class (WM_CLASS) whose title is none
// of titles, None when there is none: a dialog with no title of its own.
Window find_other_window(Display *dpy, const std::string &res_class,
                         const std::vector<std::string> &titles);
std::string window_title(Display *dpy, Window w);
// A hash of the window's pixels: what it shows.
unsigned long long window_hash(Display *dpy, Window w);

// Damage on one window: reports when anything is drawn into it.
struct damage_watch {
    Display *dpy = nullptr;
    unsigned long damage = 0;
    int event_base = 0;
};
damage_watch watch_damage(Display *dpy, Window w);
// Takes the pending events; true when one of them was a repaint.
bool take_damage(damage_watch &d);

// Answers from a GTK window's main loop: _NET_WM_PING goes to the window,
// and GDK sends it back to the root window from its event dispatch.
struct pinger {
    Display *dpy = nullptr;
    Window target = 0;
    long serial = 0;
    double sent_at = 0;
    bool waiting = false;
};
pinger make_pinger(Window target);
void send_ping(pinger &p);
// Takes pending events; the round trip in ms when the answer came, else -1.
double take_pong(pinger &p);
// Takes pending events and hands on the serial of every answer among them,
// for pings sent without waiting for the one before.
void take_pongs(pinger &p, const std::function<void(long serial)> &answered);

// ---- figures ----
// One row of the results: what was measured, in which unit, the dialer's
// figure, the baseline's, and the goal ("ratio<=1.1", "plus<=2", "max<=50",
// "equal" or "none").
struct figure {
    std::string name;
    std::string unit;
    double corvane;
    double baseline;   // NAN when there is none
    std::string baseline_name;
    std::string goal;
};
void record(const std::string &figures_file, const figure &f);
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);
