// Connection: the online test, connecting and hanging up, and the log
// watcher that turns pppd's log lines into status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <glib.h>
#include <gtk/gtk.h>

extern int pppd_pid;
// The log follower's id: tail's, or journalctl's when the journal is followed.
extern int tail_pid;
extern GIOChannel *log_channel;
extern bool failure_dialog_up;

// 1 when the kernel's PPPoE table lists any session of the machine.
int is_pppoe_on();
// "clicked" handler of the connect button; other callers pass two nulls.
void connect_ppp(GtkWidget *button, gpointer data);
void dis_connect();
// Runs poff for the active profile and waits for it.
int run_poff();

// -1 when a watcher runs already, 0 otherwise.
int my_io_watch(const char *path, GIOFunc handler, GIOCondition condition);
gboolean on_log_line(GIOChannel *channel, GIOCondition condition, gpointer data);
const char *skip_to_char(const char *s, char c);

// Copies what a child wrote to the dialer's standard error.
void copy_to_stderr(const char *data, size_t size);
// Keeps a child's pipe read until the child closes it, so that the child can
// never block on a full pipe or die of a broken one. Takes ownership of fd:
// everything read from it is copied to standard error, and fd is closed once
// the other end is closed or fails.
void drain_to_stderr(int fd);
// Starts argv[0], which reads nothing from the dialer, with its standard
// error drained as above. Answers the read end of its standard output, or -1
// with error set when it could not be started.
int spawn_drained(gchar **argv, int *pid, GError **error);

// ---- where pppd's messages are read ----
// pppd always sends its messages to the system logger and, when the peer
// file names a logfile, to that file as well.
enum class log_kind {
    shared_file,   // the system log: every daemon's lines, pppd's among them
    pppd_file,     // a log file only pppd writes: bare messages
    journal,       // the journal, read through journalctl: bare messages
};
struct log_source {
    log_kind kind;
    std::string path;   // the file, or journalctl
};
// Where this profile's pppd can be heard: the system log file when there is
// one, else the peer file's own logfile, else the journal (or, with no
// journalctl, the dialer's own log file).
log_source pppd_log_source(const std::string &profile);

// A point in a log: following from it misses nothing written after it.
struct log_mark {
    log_source source;
    off_t offset = 0;     // files: the byte after which to read
    std::string since;    // the journal: the time in journalctl's "@s.us"
};
// Taken just before pppd is spawned; a missing log file is created now, so
// that pppd and the follower meet in the same file.
log_mark mark_log_end(const log_source &source);
// Creates an empty log file where none is (removing a dangling link).
void create_missing_log(const char *path);
// Follows the log from the mark, in place of whatever was followed before.
void follow_log(const log_mark &mark);
// Stops following: the follower ends and its watch goes.
void stop_log_follower();

// ---- the dial attempt ----
// One connect: which profile, how far it got, why it failed.
enum class attempt_phase { none, dialling, online, ended };
struct dial_attempt {
    unsigned number = 0;
    std::string profile;
    attempt_phase phase = attempt_phase::none;
    std::string reason;          // the last cause pppd named
    bool took_stderr = false;    // pppd's first error line has been taken
    bool hangup_asked = false;   // the user hung up: its end is no failure
    bool pppd_gone = false;      // no pppd of this attempt is left
    int open_outputs = 0;        // pppd's output pipes not yet closed
};
extern dial_attempt attempt;

void begin_attempt(const std::string &profile);
// The hang-up the user asked for (every dis_connect is one).
void note_hangup_asked();
// A message of pppd, from its log or its own output (from_stderr: its
// standard error, where it writes only errors): notes the cause it names.
void note_pppd_message(std::string_view message, bool from_stderr);
// The cause a message names, as shown to the user; empty when it names none.
std::string cause_of(std::string_view message);
// "remote IP address": the link is up.
void attempt_online();
// "authentication succeeded": what the server said before is no cause.
void forget_cause();
// The link has ended ("Connection terminated." or pppd gone): a failure
// dialog, or the quiet end of a hang-up the user asked for. False when a
// failure dialog was open already (nothing more is done for that line).
bool report_link_end();
// pppd could not be spawned: a failure, with the spawn's error as reason.
void report_spawn_failure(const std::string &error);

// The status text, in the status window and the tray icon's tooltip.
void set_status(const char *text);
// The tooltip before any connect: whether a PPPoE link is up.
void show_idle_status();

// Starts pppd with its two output pipes watched: their bytes go on to
// standard error, its lines name causes, and their end tells whether pppd
// is gone. False, with error set, when it could not be started.
bool spawn_watched_pppd(gchar **argv, int *pid, GError **error);
// Ids of the processes of this mount namespace that run "pppd call PROFILE".
std::vector<int> pppd_call_pids(const std::string &profile);
