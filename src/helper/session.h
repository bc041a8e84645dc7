// SPDX-License-Identifier: GPL-2.0-or-later
// What the helper holds for the one windows process it serves, from its
// start to its end: every piece of state that outlives a request, in one
// record. Only the helper's own files include this.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "helper/helper.h"
#include "common/resources.h"

// The single-instance claim. A claim that is gone is never made again: the
// windows it served have ended, or another dialer has the pid file.
struct windows_claim {
    enum class state { none, held, gone };
    state now = state::none;
    pid_t pid = 0;        // the windows process, as the pid file names it
    unique_fd windows;    // its pidfd, readable once it has ended
    dev_t dev = 0;        // the pid file this session made
    ino_t ino = 0;
    refusal gone_why = refusal::none;   // what the requests are told once it is gone
};

struct helper_session {
    // The claim for the windows on the socket and the pid file made for
    // them (pid_file.cpp).
    windows_claim claim;
    // Every child the helper started or adopted and has not reaped yet, by
    // what it is to the session: a pid in here is no one else's
    // (children.cpp). pppd's and the follower's ids are found here alone.
    std::map<pid_t, child_role> children;
    // The pppds the last hang-up asked to end, and their profile: the next
    // connect of that profile waits for them (pppd.cpp).
    std::vector<int> hung_up;
    std::string hung_up_profile;
    // The boot clock's milliseconds at the first pppd this helper started,
    // or at the earliest link of root's pppd it has seen come up, whichever
    // came first: the count is bound by the time since (session_count.cpp).
    std::optional<std::int64_t> first_pppd_ms;
    // The seconds given to the count log so far (session_count.cpp).
    std::uint64_t counted_seconds = 0;
    // The inotify descriptor on pppd's pid files in /run, made at the first
    // wait for a request; -1 before, or when none can be had
    // (session_count.cpp).
    int links_watch = -1;
    // pppd's log was made root's alone by a request since the last connect,
    // which then takes that rather than make it so again (requests.cpp).
    bool log_prepared = false;
    // The windows have asked to shut down: any later request is refused
    // (requests.cpp).
    bool shut_down = false;
};

// The session this helper serves.
helper_session &this_session();
