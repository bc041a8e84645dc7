// corvane-helper: the root wing. It owns the peer and secrets files, the
// programs that run as root (pppd, poff, sed, tail, the helper scripts) and
// the pid file, and does only what a request in its fixed table asks, after
// checking every field of it again.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "corvane_paths.h"
#include "wire/wire.h"

// Paths compiled into the helper alone; those the windows read as well are
// in the message header. It has no configuration file of its own.
inline constexpr const char *PAP_SECRETS_FILE = "/etc/ppp/pap-secrets";
inline constexpr const char *CHAP_SECRETS_FILE = "/etc/ppp/chap-secrets";
inline constexpr const char *PPPD_PROGRAM = "/usr/sbin/pppd";
inline constexpr const char *POFF_PROGRAM = "/usr/bin/poff";
inline constexpr const char *TAIL_PROGRAM = "/usr/bin/tail";
inline constexpr const char *JOURNALCTL_PROGRAM = "/usr/bin/journalctl";
inline constexpr const char *SED_PROGRAM = "/bin/sed";

int helper_main();

// ---- requests ----
struct helper_answer {
    reply_status status = reply_status::done;
    std::vector<std::string> fields;
    std::vector<int> fds;   // sent beside the reply, then closed here
};
helper_answer refusal(const std::string &why);
// Why the request is refused, by its kind's checks alone, before any work
// is done; "" when it passes.
std::string check_request(const message &request);
helper_answer serve_request(const message &request);

// ---- command runner ----
// mode 0 waits for the child; mode 1 returns its process id at once.
int My_exec(char *const argv[], int mode);
int exec_line(const char *line, int mode);
// Runs a prepared vector (the program's full path, then its arguments, each
// one word whatever it holds) through My_exec, with its modes and answers.
int exec_args(std::vector<std::string> args, int mode);
// The same with the child's environment: the helper's own, with each
// "NAME=value" of settings in place of the helper's value of NAME. The
// helper's environment itself is never changed.
int exec_args_with(std::vector<std::string> args, const std::vector<std::string> &settings,
                   int mode);
// My_exec with the child's whole environment given (null: the helper's).
int exec_in_env(char *const argv[], char *const envp[], int mode);
// One of the helper scripts, by name, with its checked arguments.
int run_helper_script(const std::vector<std::string> &args, int mode);
// Starts argv[0] with pipes on its output and error, which go to the
// windows; answers its pid, or -1 with the error's text.
int spawn_with_pipes(std::vector<std::string> argv, std::vector<int> &fds, std::string &error);

// What a save could not write: the file and the system's words for why. An
// empty path means everything was written.
struct write_result {
    std::string path;
    std::string reason;
    bool ok() const { return path.empty(); }
};

// ---- peer files ----
struct loaded_profile {
    bool readable = false;               // the peer file could be opened
    std::optional<std::string> user;     // the user line's name, if one was found
    std::string password;                // the PAP secrets' password for it, or empty
};
// The profile names in the peers directory, in directory order; none when
// the directory cannot be listed.
std::optional<std::vector<std::string>> list_profile_names();
loaded_profile load_peer(const std::string &profile);
std::optional<std::string> get_username_from(const std::string &path);
// "created", "edited" or "failed"; what could not be written goes to
// failure, when given.
std::string save_profile(const std::string &user, const std::string &profile, const std::string &iface,
                         write_result *failure = nullptr);
// What a save of the form did: the peer file's outcome, and the first write
// that failed (none of the later ones was tried then).
struct form_saved {
    std::string outcome;
    write_result failure;
};
// The whole save of the form: the peer file, then the previous user's lines
// out of both secrets files and the user's line into both.
form_saved save_form(const std::string &profile, const std::string &user,
                     const std::string &password, const std::string &iface);
void delete_peer(const std::string &profile);

// ---- secrets files ----
write_result write_password_file(const std::string &user, const std::string &password,
                                 const std::string &path);
write_result remove_old_user(const std::string &path, const std::string &user);
std::optional<std::string> get_passwd_of(const char *user);
// The lookup on the secrets file at path: the password of the user's last
// line, "" when no line gives one; none without a user or when the file
// cannot be read whole (a FIFO, a directory, a file over TEXT_FILE_MAX).
std::optional<std::string> get_passwd_from(const char *path, const char *user);

// ---- connection ----
// Starts pppd with "call" and the profile; its pid, or -1 with the error.
int start_pppd(const std::string &profile, std::vector<int> &fds, std::string &error);
// Makes the log file at path one that only root writes and no one else can
// replace, before pppd appends to it and tail follows it: anything else
// standing there is removed and the file created afresh. False, with a
// diagnostic line, when that cannot be had: pppd must not be started then.
bool prepare_log_file(const std::string &path);
// Starts tail on one of the logs pppd writes; its pid and the path followed,
// or -1.
int start_tail(const std::string &path, std::string &followed, std::vector<int> &fds);
// SIGTERM to the follower started (tail or journalctl), if any.
void stop_tail();

// ---- where pppd's messages are read ----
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
// Taken just before pppd is spawned, on a log file made ready already.
log_mark mark_log_end(const log_source &source);
// Follows the log from the mark, in place of whatever was followed before:
// the follower's pid (or -1) and what it follows, for the diagnostic line.
int start_follower(const log_mark &mark, std::string &followed, std::vector<int> &fds);

// The words of a peer file as pppd's option reader splits them (comments
// dropped, quotes and backslashes taken away); none when it cannot be read.
std::vector<std::string> peer_words(const std::string &path);
// The file the profile's peer file names in its last logfile option, where
// pppd writes its messages besides the system logger; none without one.
std::optional<std::string> peer_logfile(const std::string &profile);
// poff twice, or SIGTERM to the pppd this helper started.
void hang_up(const std::string &profile);
int run_poff(const std::string &profile);
// Without poff: SIGTERM to pid, the pppd this helper started, when a PPPoE
// session is up (session_on 1) and the id is above 5.
void terminate_pppd(int pid, int session_on);
// 1 when the kernel's PPPoE table lists any session of the machine.
int any_pppoe_session();

// ---- pid file and the end of the session ----
// 0 when the pid file now names windows_pid, -1 when another dialer runs,
// else the error number of the failed creation.
int claim_pid_file(pid_t windows_pid);
int pid_alive();
// The exit clean-up's root share: the pid file removed and poff for the
// profile (none when empty), when this session holds the pid file; tail
// stopped.
void exit_clean_up(const std::string &profile);
// The windows' end closed: tail stopped and the pid file removed; the link
// stays as it is, as when the dialer is killed.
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
// Deletes each secrets line whose client field is the name; none when no
// client field can hold the name (a double quote or a line end in it).
std::optional<std::string> client_lines_deletion(std::string_view user);

// Runs /bin/sed with these arguments and waits for it. It reads the files as
// bytes, as the dialer's own line rules do, whatever the user's locale.
void run_sed(std::vector<std::string> args);
// Whether sed may edit the file at path in place: a regular file, not a
// link, of at most TEXT_FILE_MAX bytes. sed would wait on a FIFO, put a copy
// of a link's target in the link's place and take long over a huge file.
// False with why saying what is there (errno ENOENT: nothing).
bool sed_may_edit(const std::string &path, std::string &why);

// Peer files: the path a profile name stands for and the user name of a
// peer file's user line.

// "PEERS_DIR/name"; none when the name breaks the profile name rule.
std::optional<std::string> peer_path(const std::string &profile);
// The user name a peer file's user line gives: between the first two double
// quotes, to the line end with one quote only, "ERROR!" without any.
std::string user_of_line(std::string_view line);
// The ten lines of a new peer file.
std::string new_peer_file(const std::string &user, const std::string &iface);

// Which network interface a new peer file's PPPoE plugin line names.

// The interfaces the plugin line may name, best first, from a device
// statistics file and a sysfs network class directory: every "eth" line's
// interface when there is one, else the Ethernet-type cards that are neither
// loopback nor PPP, the up ones first. None when the file cannot be read.
std::optional<std::vector<std::string>> ethernet_ifaces(const std::string &dev_file,
                                                       const std::string &sys_net_dir);

// The interface rule on the machine's own files.
std::optional<std::vector<std::string>> machine_ethernet_ifaces();
// The first of those, or eth0 when there is none.
std::string ethernet_iface();

// Secrets files: the name of the copy written beside a secrets file.

// The template (for mkostemp) of the name under which the new file is
// written beside the target before it is renamed.
std::string secrets_temp_template(const std::string &target);
