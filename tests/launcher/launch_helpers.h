// Installs copies of the built launcher with a recording dialer beside them
// and runs them from outside, as the shell would: through a symbolic link,
// under another user, with a chosen environment and process state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace launch {

extern const std::string work_dir;     // everything a test installs lives here
extern const std::string install_dir;  // root-owned: the launcher and the dialer
extern const std::string link_path;    // symbolic link to the launcher, elsewhere
extern const uid_t nobody;             // the unprivileged caller

enum class dialer { recorder, missing, not_executable, writable_by_others };

struct layout {
    bool setuid = true;
    bool dip_only = false;           // the launcher root:dip 4750 rather than root:root 4755
    uid_t launcher_owner = 0;
    dialer d = dialer::recorder;
    std::string dir = install_dir;
    uid_t dir_owner = 0;
};

// Fresh work directory and record directory; a launcher copy in the layout's
// directory, owned as asked, mode 4755 when setuid (else 0755) or 4750 for
// dip only, the dialer owned by root as asked, and link_path pointing at the
// copy.
void install(const layout &l = {});

// Empty text when setuid programs can really run here (root of the machine's
// own user namespace), else why not.
std::string setuid_unavailable();

struct run {
    pid_t pid = -1;
    int status = -1;                 // the launcher's wait status
    bool returned_first = false;     // it ended while the dialer was held back
    std::string out, err;            // everything written by all processes
};

// What a caller hands the launcher besides its command line and environment.
struct caller_state {
    mode_t mask = 022;
    std::string cwd = {};                              // empty: the test's own
    std::vector<std::pair<int, rlimit>> limits = {};   // set before the launcher runs
    int extra_fd = -1;                                 // a file of the caller's left open at this number
    std::vector<int> blocked = {}, ignored = {};       // signals
    // The launcher runs in a session of its own with a new terminal as its
    // controlling terminal and standard input. The session's leader is a
    // process of the test's that keeps the terminal until the dialer's
    // record is written; the dialer is then not held back.
    bool terminal = false;
};

// Runs COMMAND (absolute path first) with ENV in the caller's STATE. The
// dialer is held back until the launcher has ended; returns once every
// process writing to the output pipes has closed them, or after a deadline.
run start(const std::vector<std::string> &command, const std::vector<std::string> &env, const caller_state &state = {});

// COMMAND prefixed to run as the nobody user, with no groups.
std::vector<std::string> as_nobody(std::vector<std::string> command);
// COMMAND prefixed to run as the nobody user, in the nogroup group, with
// "dip" as its one supplementary group: the users a launcher installed
// root:dip 4750 is meant for.
std::vector<std::string> as_dip_member(std::vector<std::string> command);
gid_t dip_gid();

struct record {
    std::string uids;                // real, effective and saved user id
    std::string umask;
    std::string sigchld;             // "ignored" or "default"
    std::vector<std::string> args;
    std::vector<std::string> env;    // sorted
    // The process state it was handed.
    std::string gids;                // real, effective, saved and file-system group id
    std::string groups;              // supplementary groups, blank-separated
    std::string sigblk, sigign;      // signal masks in hexadecimal, as /proc shows them
    std::string cwd;
    long pid = -1, sid = -1, tty_nr = -1;
    std::string dev_tty;             // "opened", or why /dev/tty could not be opened
    std::map<int, std::string> fds;  // every open descriptor and what it names
    std::map<int, rlimit> limits;    // by resource
};
std::optional<record> dialer_record();

std::string home_of(uid_t uid);
// What the dialer always gets besides the caller's kept variables.
std::vector<std::string> fixed_env();

} // namespace launch
