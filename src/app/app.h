// Application frame: the shared settings record, start-up and shutdown,
// the single-instance pid file, the line reader and the command runner.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Paths compiled into the dialer; it has no configuration file of its own.
inline constexpr const char *PID_FILE_PATH = "/tmp/.corvane.pid_file";
inline constexpr const char *PAP_SECRETS = "/etc/ppp/pap-secrets";
inline constexpr const char *CHAP_SECRETS = "/etc/ppp/chap-secrets";
inline constexpr const char *SYSLOG_PATH = "/var/log/syslog";
inline constexpr const char *COUNT_LOG = "/home/.pppoe.log";
inline constexpr const char *PPPD_PATH = "/usr/sbin/pppd";
inline constexpr const char *POFF_PATH = "/usr/bin/poff";
inline constexpr const char *TAIL_PATH = "/usr/bin/tail";
inline constexpr const char *JOURNALCTL_PATH = "/usr/bin/journalctl";
inline constexpr const char *SED_PATH = "/bin/sed";
inline constexpr const char *SCRIPTS_DIR = "/usr/local/share/corvane/scripts";
// The full path of one of the helper scripts installed with the dialer.
inline std::string helper_script(const char *name)
{
    return std::string(SCRIPTS_DIR) + "/" + name;
}

// Settings and session values shared by every subsystem. The text fields are
// owned copies; an empty username/passwd also stands for "not loaded yet".
struct ppp_settings {
    std::string peers_dir = "/etc/ppp/peers";
    std::string log_file = "/tmp/.pppd.log.file";
    std::string adslname = "dsl-provider";
    std::string username;
    std::string passwd;
    std::string dev_file = "/proc/net/dev";
    long online_total = -3;
    std::string pppoe_file = "/proc/net/pppoe";
};
extern ppp_settings ppp_conf;

// ---- reading text files ----
// Hands each line of the stream, line end included, to each_line until it
// answers false or the stream ends. Answers false when reading failed. The
// text behind each line's data ends in a terminator, as a C string.
bool read_lines(FILE *in, const std::function<bool(std::string_view)> &each_line);

// ---- command runner ----
// Splits a line into the one program-wide argument vector (at most 16 words,
// the terminator, then the private copy of the line). Not reentrant.
char **get_args(const char *line);
void free_args(char **argv);
// mode 0 waits for the child; mode 1 returns its process id at once.
int My_exec(char *const argv[], int mode);
int exec_line(const char *line, int mode);
// Runs a prepared vector (the program's full path, then its arguments, each
// one word whatever it holds) through My_exec, with its modes and answers.
int exec_args(std::vector<std::string> args, int mode);
// The same with the child's environment: the dialer's own, with each
// "NAME=value" of settings in place of the dialer's value of NAME. The
// dialer's environment itself is never changed.
int exec_args_with(std::vector<std::string> args, const std::vector<std::string> &settings,
                   int mode);
// My_exec with the child's whole environment given (null: the dialer's).
int exec_in_env(char *const argv[], char *const envp[], int mode);

// ---- start-up and shutdown ----
extern const char *const start_options[];
extern int start_keyword;
extern std::string pid_file;
extern bool pid_file_owned;

int parse_option(const char *arg);
void print_usage();
int pid_alive();
void deal_pid_file();
void My_exit();
// The whole run of the dialer; main() hands its arguments here.
int corvane_main(int argc, char **argv);
