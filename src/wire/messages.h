// SPDX-License-Identifier: GPL-2.0-or-later
// Every request the windows may make of corvane-helper and every answer to
// one, as types with their fields named. Only the code beside these types
// (requests.cpp, replies.cpp, scripts.cpp, reasons.cpp) knows which field
// of a message is which; the windows reach the helper through client.h,
// and the helper's table decodes each request into its type before it
// checks or does anything.
//
// Requests: the kind byte is the request_kind, the fields are the request's
// own. Replies: the kind byte is the reply_status. A done reply's fields are
// the answer of the request's type; a refused reply carries the refusal code
// (one decimal field) and its detail (a second field, maybe empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wire/wire.h"

// ---- why the helper refused ----
// Each code's text is defined once, in refusal_text. The numbers travel on
// the socket: a new code takes a new number.
enum class refusal : std::uint8_t {
    none = 0,
    malformed = 1,
    bad_descriptors = 2,
    unknown_request = 3,
    takes_no_fields = 4,
    takes_one_profile = 5,
    not_profile_name = 6,
    save_fields = 7,
    unstorable = 8,
    not_iface = 9,
    keep_or_replace = 10,
    script_fields = 11,
    script_mode = 12,
    not_dialer_script = 13,
    unlisted = 14,
    log_unsafe = 15,
    pppd_not_started = 16,    // the detail is the system's words for why
    windows_pid_unknown = 17,
    session_ended = 18,
    another_dialer = 19,
    pid_file_unwritable = 20, // a claim's detail is the error number of the failed creation
    out_of_resources = 21,
    session_too_long = 22,
    count_,                   // none: one past the last code
};
// The code's text, untranslated (N_): the windows show it through _().
const char *refusal_text(refusal why);

struct refused_reply {
    refusal why = refusal::none;
    std::string detail;
};

// ---- why a save stopped at a file ----
// The helper's own reasons have a code each; any other reason is the
// system's words (strerror's, or the file reader's), carried as they are.
enum class unsaved : std::uint8_t {
    system_words = 0,
    not_regular_file = 1,
    edit_unchanged = 2,
    names_no_profile = 3,
    count_,                   // none: one past the last code
};
struct unsaved_reason {
    unsaved code = unsaved::system_words;
    std::string words;
    unsaved_reason() = default;
    unsaved_reason(unsaved c) : code(c) {}
    unsaved_reason(std::string system_words) : words(std::move(system_words)) {}
    unsaved_reason(const char *system_words) : words(system_words) {}
};
// The reason's text: the code's (untranslated, N_) or the system's words.
std::string unsaved_text(const unsaved_reason &reason);

// ---- the helper scripts and the only words each takes ----
inline constexpr const char *SHARE_SCRIPT = "share";
inline constexpr const char *DEFROUTE_SCRIPT = "defroute";
inline constexpr const char *COUNT_SCRIPT = "pppoecount.sh";
// The gateway word that has defroute route through the PPP link itself.
inline constexpr const char *DEFROUTE_VIA_LINK = "ppp";

// share on | share off
struct share_run {
    bool on = false;
};
// defroute gw GATEWAY
struct defroute_run {
    std::string gateway;
};
// A finished PPP session: the user it is counted for and its seconds.
struct counted_session {
    std::string user;
    std::uint64_t seconds = 0;
};
// pppoecount.sh USER SECONDS, or pppoecount.sh alone when no user is known.
struct count_run {
    std::optional<counted_session> session;
};
using script_run = std::variant<share_run, defroute_run, count_run>;
// The script's name and its arguments, as the runner is handed them.
std::vector<std::string> script_words(const script_run &run);

// ---- requests ----
struct list_profiles_request {
    static constexpr request_kind kind = request_kind::list_profiles;
};
struct load_profile_request {
    static constexpr request_kind kind = request_kind::load_profile;
    std::string profile;
};
struct save_form_request {
    static constexpr request_kind kind = request_kind::save_form;
    std::string profile, user;
    std::string password;   // empty when keep
    std::string iface;      // empty: the interface rule picks one
    bool keep = false;      // the stored password stays, under the user named here
};
struct delete_profile_request {
    static constexpr request_kind kind = request_kind::delete_profile;
    std::string profile;
};
// poff twice, or SIGTERM to the helper's own pppd.
struct hang_up_request {
    static constexpr request_kind kind = request_kind::hang_up;
    std::string profile;
};
struct connect_request {
    static constexpr request_kind kind = request_kind::connect;
    std::string profile;
};
struct script_request {
    static constexpr request_kind kind = request_kind::run_script;
    script_run run;
    bool wait = false;   // answer the script's exit status, not only its start
};
struct claim_pid_file_request {
    static constexpr request_kind kind = request_kind::claim_pid_file;
};
// The exit clean-up's root share; no profile: nothing is hung up.
struct shut_down_request {
    static constexpr request_kind kind = request_kind::shut_down;
    std::optional<std::string> profile;
};
// pppd's log file made root's alone, or refused.
struct prepare_log_request {
    static constexpr request_kind kind = request_kind::prepare_log;
};

// For each request of the list of request kinds: its message (encode); the
// request a message of its kind holds (decode: refusal::none with out set,
// or why its fields have not the request's shape); and what each field of
// a decoded request may hold by the field rules of wire.h (check:
// refusal::none when every field keeps its rule). The helper asks check
// before it does anything; the interface of a save is checked against the
// machine's own interfaces there.
#define CORVANE_REQUEST_CODE(name, number, request, reply)                      \
    message encode(const request &r);                                           \
    refusal decode(const message &m, request &out);                             \
    refusal check(const request &r);
CORVANE_REQUEST_KINDS(CORVANE_REQUEST_CODE)
#undef CORVANE_REQUEST_CODE

// ---- replies ----
// The answer of a request whose work has no result to tell.
struct done_reply {};
struct list_profiles_reply {
    std::vector<std::string> names;   // in directory order
};
// Whether a password is stored is told, never the password.
struct load_profile_reply {
    bool readable = false;              // the peer file could be opened
    std::optional<std::string> user;    // the user line's name, when one was found
    bool password_stored = false;
};
enum class save_outcome : std::uint8_t { created, edited, failed };
struct save_form_reply {
    save_outcome outcome = save_outcome::failed;
    std::string path;         // failed: the file that could not be written
    unsaved_reason reason;    // failed: why
    // Created or edited: the profile as read back after the save, which is
    // what the form shows next; no load of its own is asked for that.
    load_profile_reply loaded;
};
// pppd's output and error, then the follower's output and error, travel
// beside this reply.
struct connect_reply {
    int pppd_pid = 0;
    int follower_pid = 0;      // 0: no follower was started
    std::string followed;      // what the follower follows
    log_kind kind = log_kind::pppd_file;
};
struct script_reply {
    int result = -1;   // the runner's answer: the exit status when waited for
};
struct claim_pid_file_reply {
    bool running = false;   // another dialer runs: nothing was claimed
};

message encode(const refused_reply &r);
message encode(const done_reply &r);
message encode(const list_profiles_reply &r);
message encode(const load_profile_reply &r);
message encode(const save_form_reply &r);
message encode(const connect_reply &r);
message encode(const script_reply &r);
message encode(const claim_pid_file_reply &r);

// The reply those fields hold; false when they do not hold one.
bool decode(const message &m, refused_reply &out);
bool decode(const message &m, done_reply &out);
bool decode(const message &m, list_profiles_reply &out);
bool decode(const message &m, load_profile_reply &out);
bool decode(const message &m, save_form_reply &out);
bool decode(const message &m, connect_reply &out);
bool decode(const message &m, script_reply &out);
bool decode(const message &m, claim_pid_file_reply &out);

// The reply each request is answered with, from the list of request kinds;
// nothing else has one.
template <class Request> struct reply_of;
#define CORVANE_REPLY_OF(name, number, request, reply)                          \
    template <> struct reply_of<request> { using type = reply; };             \
    static_assert(request::kind == request_kind::name, #request " is of its own kind");
CORVANE_REQUEST_KINDS(CORVANE_REPLY_OF)
#undef CORVANE_REPLY_OF
