// Installs copies of the built launcher with a recording dialer beside them
// and runs them from outside, as the shell would: through a symbolic link,
// under another user, with a chosen environment and file-creation mask.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace launch {

extern const std::string work_dir;     // everything a test installs lives here
extern const std::string install_dir;  // root-owned: the launcher and the dialer
extern const std::string link_path;    // symbolic link to the launcher, elsewhere
extern const uid_t nobody;             // the unprivileged caller

enum class dialer { recorder, missing, not_executable, writable_by_others };

struct layout {
    bool setuid = true;
    dialer d = dialer::recorder;
    std::string dir = install_dir;
    uid_t dir_owner = 0;
};

// Fresh work directory and record directory; a launcher copy owned by root in
// the layout's directory, mode 4755 when setuid (else 0755), the dialer as
// asked, and link_path pointing at the copy.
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

// Runs COMMAND (absolute path first) with ENV and MASK. The dialer is held
// back until the launcher has ended; returns once every process writing to
// the output pipes has closed them, or after a deadline.
run start(const std::vector<std::string> &command, const std::vector<std::string> &env, mode_t mask = 022);

// COMMAND prefixed to run as the nobody user, with no groups.
std::vector<std::string> as_nobody(std::vector<std::string> command);

struct record {
    std::string uids;                // real, effective and saved user id
    std::string umask;
    std::string sigchld;             // "ignored" or "default"
    std::vector<std::string> args;
    std::vector<std::string> env;    // sorted
};
std::optional<record> dialer_record();

std::string home_of(uid_t uid);
// What the dialer always gets besides the caller's kept variables.
std::vector<std::string> fixed_env();

} // namespace launch
