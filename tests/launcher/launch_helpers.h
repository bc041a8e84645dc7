// SPDX-License-Identifier: GPL-2.0-or-later
// Installs copies of the built launcher with a recording dialer beside them
// and a recording helper at the helper's fixed place, and runs them from
// outside, as the shell would: through a symbolic link, under another user,
// with a chosen environment and process state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "support/setuid.h"

namespace launch {

extern const std::string work_dir;     // everything a test installs lives here
extern const std::string install_dir;  // root-owned: the launcher and the dialer
extern const std::string link_path;    // symbolic link to the launcher, elsewhere

enum class dialer { recorder, missing, not_executable, writable_by_others };

// The recording helper at HELPER_PATH, in its directory, owned and moded
// as asked; the directory's parents are root's, mode 755.
struct helper_layout {
    bool dir_present = true;
    bool present = true;
    uid_t dir_owner = 0;
    gid_t dir_group = 0;
    mode_t dir_mode = 0755;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0755;
};

struct layout {
    bool setuid = true;
    bool dip_only = false;           // the launcher root:dip 4754 rather than root:root 4755
    bool setgid = false;             // the setgid bit as well, the group root's
    uid_t launcher_owner = 0;
    dialer d = dialer::recorder;
    std::string dir = install_dir;
    uid_t dir_owner = 0;
    helper_layout helper = {};
};

// Fresh work directory and record directory; a launcher copy in the layout's
// directory, owned as asked, mode 4755 when setuid (else 0755) or 4754 for
// dip only, the dialer owned by root as asked, link_path pointing at the
// copy, and the helper's place (the sandbox's own) laid out afresh.
void install(const layout &l = {});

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
    std::vector<int> closed = {};                      // descriptors the caller leaves closed
};

// Runs COMMAND (absolute path first) with ENV in the caller's STATE. The
// dialer is held back until the launcher has ended; returns once every
// process writing to the output pipes (the helper among them, which ends
// when the windows have) has closed them, or after a deadline.
run start(const std::vector<std::string> &command, const std::vector<std::string> &env, const caller_state &state = {});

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
    std::string capprm, capeff, capamb;  // capability sets in hexadecimal, as /proc shows them
    std::string cwd;
    long pid = -1, sid = -1, tty_nr = -1;
    std::string dev_tty;             // "opened", or why /dev/tty could not be opened
    std::map<int, std::string> fds;  // every open descriptor and what it names
    std::map<int, rlimit> limits;    // by resource
    // The windows': the value of CORVANE_HELPER_FD ("none" when unset),
    // what kind of descriptor it names and what the helper answered there.
    std::string helper_fd, helper_socket, helper_answer;
    // The helper's: what kind of descriptor its descriptor 3 is.
    std::string fd3;
};
// What the windows' stand-in recorded, if it was started.
std::optional<record> windows_record();
// What the helper's stand-in recorded, if it was started.
std::optional<record> helper_record();
// The windows' record once it is there, for a run whose output pipes
// cannot tell when it is done: it comes after the helper's answer, so the
// helper's record is then there too. None, reported, after 30 s.
std::optional<record> await_windows_record();

// What the helper always gets besides the caller's locale variables.
std::vector<std::string> helper_fixed_env();

} // namespace launch
