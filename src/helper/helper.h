// SPDX-License-Identifier: GPL-2.0-or-later
// corvane-helper: the root wing. It owns the peer and secrets files, the
// programs that run as root (pppd, poff, sed, tail, the helper scripts) and
// the pid file, and does only what a request in its fixed table asks, after
// checking every field of it again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "common/common.h"
#include "root_paths.h"
#include "wire/messages.h"
#include "wire/wire.h"

int helper_main();

// ---- requests ----
struct helper_answer {
    message reply;
    std::vector<int> fds;   // sent beside the reply, then closed here
};
helper_answer refused(refusal why, std::string detail = {});
// Why the request is refused by its kind's decoding and checks alone, before
// any work is done; refusal::none when it passes.
refusal check_request(const message &request);
helper_answer serve_request(const message &request);

// ---- the length of the sessions counted ----
// The boot clock at this helper's first start of pppd: the sessions the
// windows count cannot have lasted longer than the time since.
void note_pppd_started();
// Looks in /run for pppd's pid files of links root's pppd brought up (at
// boot, by pon): the earliest such link bounds the count like the
// helper's own first pppd.
void note_root_links();
// An inotify descriptor that tells of pid files written in /run (-1 when
// none can be had), first made with a look at the links up already; when
// it is readable, root_links_changed reads it and looks again.
int root_links_watch();
void root_links_changed();
// The seconds the count log is given for a session the windows say lasted
// SECONDS: at most the time since this helper first started pppd (or since
// the earliest link of root's pppd it has seen came up), less what
// was counted before (a longer figure is cut to that, with a diagnostic
// line). None, with a diagnostic line, when no pppd of ours has run since.
std::optional<std::uint64_t> count_session(std::uint64_t seconds);

// ---- children ----
// What a child is to the session: the pppd it started (and the daemon that
// pppd becomes), the log follower, anything else it runs, or a process
// left to the helper by another that ended (only reaped).
enum class child_role { pppd, follower, other, adopted };

// ---- the process runner ----
// Whether a run waits for the program's end, or answers at once with the
// child, which runs on and is reaped later.
enum class run_mode { wait, start };
// Whether the runner itself tells of a run on standard error (a start that
// failed, the end of a waited run), or leaves all telling to its caller.
enum class run_trace { traced, quiet };
// One program to run: every process the helper starts is one of these.
struct program_run {
    // The program's full path (no search of PATH), then its arguments, each
    // one word whatever it holds.
    std::vector<std::string> args;
    run_mode mode = run_mode::wait;
    // Each "NAME=value" in the child's environment in place of the
    // helper's value of NAME; the helper's own environment is never changed.
    std::vector<std::string> settings = {};
    // What the child is to the session, in the record of children.
    child_role role = child_role::other;
    // When given, the child's standard output and error go to new pipes
    // whose read ends are put here; then a program that cannot be executed
    // has not started.
    std::vector<int> *output = nullptr;
    run_trace trace = run_trace::traced;
};
// How a run ended, or that it was started and runs on.
struct run_result {
    enum class state {
        exited,        // waited for: status is its exit status (a failed exec's error number)
        signalled,     // waited for: a signal ended it, status is the signal
        started,       // not waited for: pid runs on as a recorded child
        not_started,   // nothing runs: error says why
        not_ours,      // waited for a process that is no recorded child
    };
    state how = state::not_started;
    int status = 0;
    pid_t pid = -1;
    std::string error;

    static run_result failed(std::string why);
    // As the command runner answers: the exit status, the child's id when
    // not waited for, -2 when a signal ended it, -1 when nothing ran.
    int answer() const;
};
// Starts the program as a recorded child and, in wait mode, waits for it.
run_result run_program(program_run run);
// The command runner's names over it. mode 0 waits for the child and
// answers its exit status; mode 1 answers its process id at once; any other
// mode starts it and answers -2. -1: nothing was started.
int My_exec(char *const argv[], int mode);
// The line split into words (single quotes group blanks), run by My_exec.
int exec_line(const char *line, int mode);
// One of the helper scripts, by name, with its checked arguments.
run_result run_helper_script(const std::vector<std::string> &args, run_mode mode);

// ---- the record of children ----
// From now on the processes the helper's children leave behind when they
// end become its own children: the daemon a pppd detaches into among them.
void reap_orphans();
// pid, just forked by the runner, is a child of the role until it is reaped.
void note_child(pid_t pid, child_role role);
// Waits for a recorded child: exited or signalled, not_ours when it is no
// child of ours.
run_result wait_child(pid_t pid);
// Reaps every recorded child that has ended, without waiting.
void reap_children();
// A recorded child not reaped yet: its id can be no one else's.
bool is_live_child(pid_t pid);
std::vector<pid_t> live_children(child_role role);
// Signals pid only when it is such a child; false (errno ESRCH) otherwise.
bool signal_child(pid_t pid, int sig);
// SIGTERM to a live child, SIGKILL when it has not ended within ms, then
// reaped.
void end_child(pid_t pid, int ms);
// SIGTERM to every live child of the role, SIGKILL to those that have not
// ended within ms; all reaped.
void end_children(child_role role, int ms);
// Waits until every live child of the role has ended.
void wait_children(child_role role);

// What a save could not write: the file and the system's words for why. An
// empty path means everything was written.
struct write_result {
    std::string path;
    unsaved_reason reason;
    bool ok() const { return path.empty(); }
};

// ---- peer files ----
struct loaded_profile {
    bool readable = false;               // the peer file could be opened
    std::optional<std::string> user;     // the user pppd logs in as; "ERROR!" for a readable peer naming none
    bool password_stored = false;        // the PAP secrets give a password for it
};
// The profile names in the peers directory, in directory order; none when
// the directory cannot be listed.
std::optional<std::vector<std::string>> list_profile_names();
loaded_profile load_peer(const std::string &profile);
// The user pppd logs in as from this peer file: its last user option's
// argument, as pppd's option reader makes it (a later user option overrides
// an earlier one; comments name none). None when the peer names no user or
// cannot be read.
std::optional<std::string> get_username_from(const std::string &path);
// Whether the peer file was created, edited or not saved; what could not be
// written goes to failure, when given (failed always names it).
save_outcome save_profile(const std::string &user, const std::string &profile,
                          const std::string &iface, write_result *failure = nullptr);
// What a save of the form did: the peer file's outcome, and the first write
// that failed (none of the later ones was tried then).
struct form_saved {
    save_outcome outcome = save_outcome::failed;
    write_result failure;
};
// The whole save of the form: the peer file, then the lines of the user the
// peer file named before (for a profile that named none, of the user
// itself) out of both secrets files and the user's line into both. With
// keep, the password stored for that same user is written for the user in
// place of password.
form_saved save_form(const std::string &profile, const std::string &user,
                     const std::string &password, const std::string &iface, bool keep = false);
void delete_peer(const std::string &profile);

// ---- secrets files ----
write_result write_password_file(const std::string &user, const std::string &password,
                                 const std::string &path);
write_result remove_old_user(const std::string &path, const std::string &user);
std::optional<std::string> get_passwd_of(const char *user);
// Holds the lock that keeps two sessions from rewriting the secrets files at
// once, until the handle goes; an empty handle when it cannot be had.
unique_fd lock_secrets();
// The lookup on the secrets file at path: the password of the user's last
// line, "" when no line gives one; none without a user or when the file
// cannot be read whole (a FIFO, a directory, a file over TEXT_FILE_MAX).
std::optional<std::string> get_passwd_from(const char *path, const char *user);

// ---- connection ----
// Starts pppd with "call", the profile and the options; its pid, or -1
// with the error.
int start_pppd(const std::string &profile, const std::vector<std::string> &options,
               std::vector<int> &fds, std::string &error);
// One pppd per session: every pppd this session started before, of any
// profile (the daemons they became, too), is ended and waited for.
void end_previous_pppd();
// The pppds of this profile that the last hang-up asked to end are given
// the time it takes to end their link (up to 10 s), so that all they log
// lies before the new attempt's mark; the helper waits, not the windows,
// which go on painting while they wait for the answer.
void wait_hung_up_pppd(const std::string &profile);
// Makes PPPD_LOG_FILE, which new peer files name, a file only root writes,
// in PPPD_LOG_DIR (made root's 0700 at first use), before pppd appends to it
// and tail follows it. False, with a diagnostic line, when the directory or
// the file stands there as something else: pppd must not be started then.
bool prepare_log_file();
// Makes LEGACY_PPPD_LOG_FILE, which older peer files name, root's own file
// that no one else can replace: whatever else stands there (a directory, a
// link, someone else's file) is exchanged for root's fresh file in one step
// and moved aside into a fresh directory of our own. False, with a
// diagnostic line, only when that cannot be had (/tmp itself open to others'
// changes, or no file can be made there).
bool prepare_legacy_log_file();
// Ends the follower (tail or journalctl) started for the windows, if any.
void stop_tail();

// ---- where pppd's messages are read ----
struct log_source {
    log_kind kind;
    std::string path;   // the file, or journalctl
    // Options pppd is given after "call PROFILE" so that it writes there.
    std::vector<std::string> pppd_options;
};
// Where this profile's pppd can be heard from pppd alone, never from lines
// another user can send to the system logger: the peer file's own logfile
// while it is root's alone (a regular file with one name, written by no
// one else, in directories no one else may change), else the journal's
// entries root sent under pppd's name when journald runs, else the
// dialer's own log file, which pppd is told to write on its command line.
// Nothing a peer names is created or changed.
log_source pppd_log_source(const std::string &profile);
// A point in a log: following from it misses nothing written after it.
struct log_mark {
    log_source source;
    off_t offset = 0;     // files: the byte after which to read
    std::string since;    // the journal: the time in journalctl's "@s.us"
};
// Taken just before pppd is spawned, on a log file made ready already.
log_mark mark_log_end(const log_source &source);
// Follows the log from the mark, in place of whatever was followed before:
// the follower's pid (or -1) and what it follows, for the diagnostic line.
int start_follower(const log_mark &mark, std::string &followed, std::vector<int> &fds);

// The words of a peer file as pppd's option reader splits them (comments
// dropped, quotes and backslashes taken away); none when it cannot be read,
// with why saying what is there.
std::optional<std::vector<std::string>> peer_words(const std::string &path, std::string &why);
// The same, no words when it cannot be read.
std::vector<std::string> peer_words(const std::string &path);
// The arguments the option is given among a peer file's words, in order. An
// option's argument is never taken for an option, whatever word it is.
std::vector<std::string> option_arguments(const std::vector<std::string> &words,
                                          std::string_view option);
// The files the profile's peer file names in its logfile options, in order:
// pppd opens each, and writes its messages besides the system logger to the
// last one. An option's argument is never taken for an option, whatever
// word it is (a user named "logfile" names no log).
std::vector<std::string> peer_logfiles(const std::string &profile);
// poff twice, or SIGTERM to the pppd this helper started.
void hang_up(const std::string &profile);
int run_poff(const std::string &profile);
// Whether the kernel's PPPoE table lists any session of the machine.
enum class pppoe_session { none, up };
// Without poff: SIGTERM to the pppds this session started (the daemons
// they became), when a PPPoE session is up.
void terminate_pppd(pppoe_session session);
pppoe_session any_pppoe_session();

// ---- root's files at fixed names in /tmp ----
// A regular file of our own (root's) with no other name, that no one else
// may write: only such a file at a fixed name is the dialer's. A running
// dialer's pid file is one: anything else standing there, a link included,
// was put there by someone else and is stale, never obeyed, or any user
// could lock every other out. The log pppd appends to and tail follows is
// one: anyone else's file could feed tail false lines or take in root's
// lines, and a second name, or a link, would have another file's text shown.
bool is_own_file(const struct stat &st);
// Root's fresh file holding text, with mode, under a name of its own beside
// path; "" (errno set) when it cannot be made whole.
std::string fresh_file_beside(const std::string &path, mode_t mode = 0600,
                              std::string_view text = {});
// Puts the file fresh at path in one step, whatever stands there: it takes
// the place of an entry, which is left under fresh's name, or of nothing,
// never of something planted in between. Answers 0, or the error number
// (ENOENT or EEXIST when the path changed between the look and the step).
// A file system that has no such step (EINVAL) gets a plain rename, which
// replaces a planted link or file (left nowhere then) but not a directory
// (EISDIR).
int put_in_place(const std::string &fresh, const std::string &path, bool something_there);
// How a root's file is put at its fixed path in /tmp, where anyone may
// plant entries and change them between the look and the step.
struct fixed_file_rules {
    // What stands at the path is left as it is, and nothing is put.
    std::function<bool(const struct stat &)> keeps;
    // Makes the fresh file, at the first step that needs one: its name, or
    // "" with errno set.
    std::function<std::string()> make;
    // What stood at the path, now under the name from, goes (round: the
    // step's number).
    std::function<void(const std::string &from, int round)> move_aside;
    // How often the step is tried: each time a planter must have been
    // quicker.
    int rounds = 100;
};
struct fixed_put {
    enum class end { put, kept, not_made, failed };
    end how;
    int error;   // not_made, failed: the error number
};
// What stood at a fixed path, now under the name from, goes into a fresh
// directory of root's beside it (path.stale.XXXXXX, made when aside is still
// empty and kept there), as entry: never walked, emptied or followed, since
// a directory may hold someone else's entries. Where it went, or "" (errno
// set; aside still empty when the directory could not be made).
std::string move_to_stale_dir(const std::string &path, const std::string &from, std::string &aside,
                              const std::string &entry);
// Puts the fresh file at path in one step, whatever stands there and
// however often someone else changes that (put_in_place): the entry it
// takes the place of is moved aside. A fresh file not put is removed.
fixed_put put_fixed_file(const std::string &path, const fixed_file_rules &rules);

// ---- the single-instance claim, the pid file and the end of the session ----
// The claim for the windows process on the other end of the socket (its id
// from the kernel, never from a request), tied to that process by a pidfd
// and made at most once a session. refusal::none while this session holds
// it: made now, or made before and still holding (those windows run, they
// are the socket's peer, the pid file is still the one made for them).
// Else another_dialer (another dialer runs, or has the pid file now),
// session_ended (the windows that claimed have ended), windows_pid_unknown,
// or pid_file_unwritable with the error number of the failed creation in
// error.
refusal claim_pid_file(int &error);
// The pidfd of the windows holding this session's claim, -1 when none: it
// becomes readable when that process ends.
int claim_pidfd();
// Those windows have ended: the claim is released for good, the pid file
// removed while it is still the one made for them.
void claiming_windows_ended();
int pid_alive();
// The exit clean-up's root share: the claim released (the pid file removed
// while it is still this session's), poff for the profile (none when
// empty) when the claim still held, tail stopped.
void exit_clean_up(const std::string &profile);
// The windows' end closed: tail stopped and the claim released (the pid
// file removed while it is still this session's); the link stays as it
// is, as when the dialer is killed.
void windows_gone();

// How the dialer cuts, matches and writes the lines of pppd's PAP/CHAP
// secrets files. Shared by the password lookup and the secrets rewrite.

// Text between the line's first and second double quote; none when the line
// has fewer than two.
std::optional<std::string_view> client_field(std::string_view line);
// Text between the third and fourth double quote, or from the third one to the
// end of the line (line end included) when there is no fourth.
std::optional<std::string_view> secret_field(std::string_view line);
// Empty lines (fewer than two bytes with the line end) carry nothing.
bool is_blank_secrets_line(std::string_view line);
bool line_matches_user(std::string_view line, std::string_view user);
// The one line the dialer writes: user, any server, password.
std::string user_secrets_line(const std::string &user, const std::string &password);

// The two sed expressions the dialer runs on pppd's files. A user name enters
// them only as literal text, so no name can change what the edit does.

// Text that a basic regular expression delimited by '/' matches literally.
std::string sed_regex_literal(std::string_view text);
// Text that the replacement of an s command delimited by '/' inserts literally.
std::string sed_replacement_literal(std::string_view text);

// Puts the name, quoted, in place of the quoted part of each "user" option
// line of a peer file.
std::string user_line_edit(std::string_view user);
// Names PPPD_LOG_FILE in place of the log line older versions of the
// dialer wrote ("logfile LEGACY_PPPD_LOG_FILE", the whole line, as written).
std::string legacy_logfile_edit();
// Deletes each secrets line whose client field is the name; none when no
// client field can hold the name (a double quote or a line end in it).
std::optional<std::string> client_lines_deletion(std::string_view user);

// Runs /bin/sed with these arguments and waits for it: how it ended. It
// reads the files as bytes, as the dialer's own line rules do, whatever the
// user's locale.
run_result run_sed(std::vector<std::string> args);
// Whether sed may edit the file at path in place: a regular file, not a
// link, of at most TEXT_FILE_MAX bytes. sed would wait on a FIFO, put a copy
// of a link's target in the link's place and take long over a huge file.
// False with why saying what is there (errno ENOENT: nothing).
bool sed_may_edit(const std::string &path, std::string &why);

// Peer files: the path a profile name stands for and the user name of a
// peer file's user line.

// "PEERS_DIR/name"; none when the name breaks the profile name rule.
std::optional<std::string> peer_path(const std::string &profile);
// The ten lines of a new peer file.
std::string new_peer_file(const std::string &user, const std::string &iface);
// The installed pppd's plugin directory: the newest version's under
// PPPD_PLUGINS_DIR; none when there is none.
std::optional<std::string> pppd_plugin_dir();
// The PPPoE plugin as the installed pppd names it, for new peer files:
// "pppoe.so" where its plugin directory has that file (pppd 2.4.9 and
// later, where "rp-pppoe.so" is at most Debian's link to it), else the
// plugin's old name, "rp-pppoe.so".
std::string pppoe_plugin_name();

// Secrets files: the name of the copy written beside a secrets file.

// The template (for mkostemp) of the name under which the new file is
// written beside the target before it is renamed.
std::string secrets_temp_template(const std::string &target);
