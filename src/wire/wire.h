// SPDX-License-Identifier: GPL-2.0-or-later
// The messages between the dialer's windows, which run as the user who
// started them, and corvane-helper, which runs as root and does the work
// that needs root: the peer and secrets files, pppd, poff, tail, the helper
// scripts and the pid file. One request, one reply, in order, over a
// SOCK_SEQPACKET socket pair; descriptors travel beside a message, never as
// its contents.
//
// A message is a version byte, a kind byte (a request's request_kind, a
// reply's reply_status), a field count (one byte) and that many fields, each
// a 32-bit little-endian length and its bytes. A
// message never exceeds WIRE_MAX bytes nor WIRE_MAX_FIELDS fields; anything
// else, or a version other than WIRE_VERSION, is malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint8_t WIRE_VERSION = 1;
inline constexpr std::size_t WIRE_MAX = 64 * 1024;
inline constexpr std::size_t WIRE_MAX_FIELDS = 16;
inline constexpr std::size_t WIRE_MAX_FDS = 4;
// The descriptor a helper started by the launcher or the windows is handed
// its end of the socket pair on.
inline constexpr int HELPER_SOCKET_FD = 3;
// Set by the launcher in the windows' environment: their end of the pair.
inline constexpr const char *HELPER_FD_VARIABLE = "CORVANE_HELPER_FD";

// What the windows may ask: the one list of request kinds. Each row is the
// kind, its kind byte, its request type and the reply it is answered with
// (the types of messages.h). The enum below, messages.h's reply_of, the
// helper's table and the fuzz target are made from it or checked against it
// when they compile: a new kind is a new row here, then its types, its rule
// and its client function. The numbers of kinds that are gone (7, 11) stay
// unused: a client that still sends one is told "unknown request".
#define CORVANE_REQUEST_KINDS(X)                                                   \
    X(list_profiles, 1, list_profiles_request, list_profiles_reply)               \
    X(load_profile, 2, load_profile_request, load_profile_reply)                  \
    X(save_form, 3, save_form_request, save_form_reply)                           \
    X(delete_profile, 4, delete_profile_request, done_reply)                      \
    X(hang_up, 5, hang_up_request, done_reply)                                    \
    X(connect, 6, connect_request, connect_reply)                                 \
    X(run_script, 8, script_request, script_reply)                                \
    X(claim_pid_file, 9, claim_pid_file_request, claim_pid_file_reply)            \
    X(shut_down, 10, shut_down_request, done_reply)                               \
    X(prepare_log, 12, prepare_log_request, done_reply)

enum class request_kind : std::uint8_t {
#define CORVANE_KIND_ENUMERATOR(kind, number, request, reply) kind = number,
    CORVANE_REQUEST_KINDS(CORVANE_KIND_ENUMERATOR)
#undef CORVANE_KIND_ENUMERATOR
};

// Every kind, in the list's order.
inline constexpr request_kind all_request_kinds[] = {
#define CORVANE_KIND_ITEM(kind, number, request, reply) request_kind::kind,
    CORVANE_REQUEST_KINDS(CORVANE_KIND_ITEM)
#undef CORVANE_KIND_ITEM
};

// Whether a kind byte names a request of the list.
constexpr bool is_request_kind(std::uint8_t byte)
{
    for (request_kind kind : all_request_kinds)
        if (static_cast<std::uint8_t>(kind) == byte)
            return true;
    return false;
}

// Where pppd's messages are read, as the connect reply names it: never
// where another program's lines can stand among pppd's.
enum class log_kind {
    pppd_file,     // a log file only pppd writes: bare messages
    journal,       // root's pppd's entries of the journal: bare messages
};
// "pppd_file" or "journal".
const char *log_kind_name(log_kind kind);
// The kind a name stands for; a name of none is pppd's own file.
log_kind log_kind_named(const std::string &name);

// A reply's kind byte: how the helper answered.
enum class reply_status : std::uint8_t {
    done = 0,      // the fields are the request's reply
    refused = 1,   // a check failed: nothing was changed; the fields say why
};

// A request or a reply as it travels; only the code of messages.h reads or
// builds its fields.
struct message {
    std::uint8_t kind = 0;
    std::vector<std::string> fields;
};

// The bytes of a message; empty when it would break a limit.
std::string encode_message(const message &m);
// The message those bytes hold; none when they are malformed.
std::optional<message> decode_message(std::string_view bytes);

// Sends one message with up to WIRE_MAX_FDS descriptors beside it. False
// with errno set when it could not be sent whole.
bool send_message(int socket, const message &m, const std::vector<int> &fds = {});
// The same for bytes as they are, whether or not they are a message.
bool send_bytes(int socket, std::string_view bytes, const std::vector<int> &fds = {});
// Receives one message and the descriptors beside it (owned by the caller).
// None at the peer's end (peer_gone set), on a malformed message or on an
// error; received descriptors are closed then.
std::optional<message> receive_message(int socket, std::vector<int> &fds, bool *peer_gone = nullptr);

// ---- what a field may hold ----
// The windows ask these before they send, to tell the user; the helper asks
// them again before it does anything.

// The longest profile name; the chooser takes no more.
inline constexpr int PROFILE_NAME_MAX = 32;
// A profile name: 1 to PROFILE_NAME_MAX of A-Z a-z 0-9 . _ -, not beginning
// with '.' or '-'.
bool is_profile_name(const std::string &name);
// The name as a diagnostic line shows it: quotes, backslashes, control
// characters and bytes beyond ASCII escaped.
std::string escaped_name(const std::string &name);
// False for text holding a double quote, a backslash or a control character,
// or that is not UTF-8: pppd would read it as more than the one quoted word.
bool is_storable(const std::string &text);
// The longest user name and password a save stores: pppd takes no longer
// name or secret from its files.
inline constexpr std::size_t SECRET_TEXT_MAX = 255;
// The longest user name the count log takes.
inline constexpr std::size_t COUNT_NAME_MAX = 32;
// A user name a save may store: is_storable, at most SECRET_TEXT_MAX bytes,
// and not "*", which pppd's secrets files read as any client at all.
bool is_storable_user(const std::string &user);
// A password a save may store: is_storable, at most SECRET_TEXT_MAX bytes,
// and not beginning with '@', which makes pppd read the secret as root from
// the file named after it.
bool is_storable_password(const std::string &password);
// A user name the count log takes: 1 to COUNT_NAME_MAX bytes, is_storable.
bool is_count_name(const std::string &user);
// What the settings page's gateway entry may hand to the defroute script:
// at most 15 bytes, no control character, not taken for an option. The
// script itself decides whether it names a gateway.
bool is_gateway_text(const std::string &text);
