// SPDX-License-Identifier: GPL-2.0-or-later
// The privilege split seen from outside: the real corvane-launch installed
// root:dip 4754 beside the real windows, started by an unprivileged member
// of dip, the real helper at its fixed place; and what /proc, the kernel's
// socket table and inotify tell about the processes it starts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "support/setuid.h"

namespace split {

extern const std::string bin_dir;        // root-owned: the launcher and the windows
extern const std::string windows_exe;    // the windows' program there

// Copies the built launcher (root:dip 4754) and windows (root, 755) into
// bin_dir. The sandbox has put the built helper at its fixed place.
void install_launcher();

enum class caller { dip_member, root };

// What a started launcher left: the files its processes write their output
// and error to, and its own wait status.
struct launched {
    int status = -1;
    std::string out_path, err_path;
    std::string out() const;
    std::string err() const;
    std::string output() const { return out() + err(); }
};

// Runs the installed launcher as WHO with the start keyword (none when
// empty) and the environment ENV, and waits for the launcher itself, which
// returns at once; its windows and helper go on.
launched launch(caller who, const std::string &keyword, const std::vector<std::string> &env);

// The caller's environment in these tests: the display, a home of the
// caller's own, a plain PATH and the C locale, with EXTRA added.
std::vector<std::string> caller_env(const std::vector<std::string> &extra = {});

// Starts COMMAND (absolute path first) as root with the test's environment
// and does not wait for it; finish() collects its wait status, waiting at
// most 30 s.
int start(const std::vector<std::string> &command);
int finish(int pid, const std::string &what);

// Processes of this sandbox running the given program (by /proc/PID/exe).
std::vector<int> running(const std::string &exe);
// The one windows' or helper's process, 0 when none or several run.
int windows_pid();
int helper_pid();
// tail processes of this sandbox.
int tails();
// True once no windows, helper nor tail of this sandbox runs; after 30 s,
// false with what still runs.
testing::AssertionResult all_gone();
// Ends, by their ids, the windows and helpers of this sandbox still running.
void end_leftovers();

// Waits, with a generous limit, until PRED holds; the failure names WHAT
// was awaited.
testing::AssertionResult awaited(const std::function<bool()> &pred, const std::string &what,
                                 int timeout_ms = 30000);

// A field of /proc/PID/status, its words split.
std::vector<std::string> status_words(int pid, const std::string &field);
// The process's environment entries.
std::vector<std::string> environment_of(int pid);
// True when /proc/PID/maps names a file whose path holds PART.
bool maps_file(int pid, const std::string &part);
// True when one of the process's descriptors is a unix socket of an X
// connection: named after, or connected to one named after, /tmp/.X11-unix
// (a file or the abstract name).
bool has_x_connection(int pid);

// Counts one kind of inotify event on a file or directory: IN_OPEN on a
// file (a process without the rights to read a root-only file never opens
// it, so any open of one is by root), or IN_CREATE in a directory.
class event_count {
public:
    event_count(const std::string &path, uint32_t mask);
    ~event_count();
    int seen();   // events seen since the watch began
    event_count(const event_count &) = delete;
    event_count &operator=(const event_count &) = delete;
private:
    int fd_;
    uint32_t mask_;
    int seen_ = 0;
};

// Wakes a waiting test at once when a file changes in any of some
// directories: a step seen through its files is acted on within
// microseconds, before the processes involved have moved much further.
class file_events {
public:
    explicit file_events(const std::vector<std::string> &dirs);
    ~file_events();
    // Waits until PRED holds, testing it again at each event and at least
    // every millisecond; after 30 s, false with what was awaited.
    testing::AssertionResult await(const std::function<bool()> &pred, const std::string &what);
    file_events(const file_events &) = delete;
    file_events &operator=(const file_events &) = delete;
private:
    int fd_;
};

// The attacker's X settings manager, xsettingsd, run as the caller on the
// sandbox's display and serving one setting.
class settings_manager {
public:
    settings_manager(const std::string &name, const std::string &value);
    ~settings_manager();
    bool serving() const { return serving_; }
    std::string log() const;
    // Serves VALUE from now on: the new config, then SIGHUP.
    void change(const std::string &value);
    settings_manager(const settings_manager &) = delete;
    settings_manager &operator=(const settings_manager &) = delete;
private:
    void write_config(const std::string &value);
    std::string name_;
    int pid_ = -1;
    bool serving_ = false;
};

} // namespace split
