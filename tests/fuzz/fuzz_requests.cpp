// SPDX-License-Identifier: GPL-2.0-or-later
// The helper's request parser and checks over fuzzed bytes: decode_message
// never reads past the bytes and a decoded message encodes back to them;
// every kind's typed decoder takes the message apart and its request
// encodes back to a message that decodes to the same request; every reply's
// decoder reads it too; check_request (the table's checks, no work) lets
// through only fields that hold what their rules allow.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "helper/helper.h"
#include "wire/messages.h"
#include "wire/wire.h"

namespace {

// The profile name rule once more, by its bytes.
bool profile_name_bytes(const std::string &name)
{
    if (name.empty() || name.size() > 32 || name[0] == '.' || name[0] == '-')
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) && c < 0x80) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

bool plain_text(const std::string &text)
{
    for (unsigned char c : text)
        if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// An argument that no program reads as more than one word or as an option.
bool one_word(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return !text.empty() && text[0] != '-';
}

bool digits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Only the dialer's scripts, each with its own words; the counting script
// reads no options, so a user name there may begin with '-'.
void check_script_run(const std::vector<std::string> &f)
{
    fuzz::require(f.size() >= 2 && (f.back() == "wait" || f.back() == "nowait"), "a script run's mode");
    std::vector<std::string> args(f.begin() + 1, f.end() - 1);
    if (f[0] == "share")
        fuzz::require(args == std::vector<std::string>{"on"} || args == std::vector<std::string>{"off"},
                      "share on or off");
    else if (f[0] == "defroute")
        fuzz::require(args.size() == 2 && args[0] == "gw" && one_word(args[1]), "defroute gw and a word");
    else if (f[0] == "pppoecount.sh")
        fuzz::require(f.back() == "nowait" &&
                          (args.empty() || (args.size() == 2 && plain_text(args[0]) &&
                                            !args[0].empty() && args[0].size() <= 32 &&
                                            digits(args[1]))),
                      "the count of a user's seconds, not waited for");
    else
        fuzz::broken("a script that is not the dialer's");
}

void check_passed(const message &m)
{
    const auto &f = m.fields;
    if (!is_request_kind(m.kind))
        fuzz::broken("an unknown kind passed");
    // No default: the compiler names any kind of the list without its case.
    switch (static_cast<request_kind>(m.kind)) {
    case request_kind::list_profiles:
    case request_kind::claim_pid_file:
    case request_kind::prepare_log:
        fuzz::require(f.empty(), "no fields where none are taken");
        break;
    case request_kind::load_profile:
    case request_kind::delete_profile:
    case request_kind::hang_up:
    case request_kind::connect:
        fuzz::require(f.size() == 1 && profile_name_bytes(f[0]), "one profile name");
        break;
    case request_kind::shut_down:
        fuzz::require(f.empty() || (f.size() == 1 && profile_name_bytes(f[0])), "no profile or one");
        break;
    case request_kind::save_form:
        fuzz::require(f.size() == 5 && profile_name_bytes(f[0]) && plain_text(f[1]) &&
                          plain_text(f[2]) && f[3].find('/') == std::string::npos,
                      "a save's fields");
        // pppd reads "*" as any client and "@FILE" as a secret read from FILE.
        fuzz::require(f[1] != "*" && !f[2].starts_with('@'), "no secret pppd reads specially");
        fuzz::require(f[1].size() <= 255 && f[2].size() <= 255, "names and secrets pppd takes");
        fuzz::require(f[4].empty() || (f[4] == "keep" && f[2].empty()), "keep or replace");
        break;
    case request_kind::run_script:
        check_script_run(f);
        break;
    }
}

// The fuzzed fields as a request of each kind: decoded by its type, encoded
// again it keeps its kind and decodes to the same fields.
template <class Request>
void round_trip(message m)
{
    m.kind = static_cast<std::uint8_t>(Request::kind);
    Request request;
    if (decode(m, request) != refusal::none)
        return;
    message again = encode(request);
    fuzz::require(again.kind == m.kind, "a request keeps its kind");
    Request twice;
    fuzz::require(decode(again, twice) == refusal::none, "an encoded request decodes");
    fuzz::require(encode(twice).fields == again.fields, "a request decodes to itself");
    fuzz::require(encode_message(again).size() <= WIRE_MAX, "a decoded request fits a message");
}

void decode_every_kind(const message &m)
{
#define CORVANE_ROUND_TRIP(name, number, request, reply) round_trip<request>(m);
    CORVANE_REQUEST_KINDS(CORVANE_ROUND_TRIP)
#undef CORVANE_ROUND_TRIP
}

// A reply decoded by its type encodes back to a reply of the same type.
template <class Reply>
void reply_round_trip(const message &m)
{
    Reply reply;
    if (!decode(m, reply))
        return;
    Reply twice;
    fuzz::require(decode(encode(reply), twice), "an encoded reply decodes");
}

void decode_every_reply(const message &m)
{
    reply_round_trip<refused_reply>(m);
    reply_round_trip<done_reply>(m);
    reply_round_trip<list_profiles_reply>(m);
    reply_round_trip<load_profile_reply>(m);
    reply_round_trip<save_form_reply>(m);
    reply_round_trip<connect_reply>(m);
    reply_round_trip<script_reply>(m);
    reply_round_trip<claim_pid_file_reply>(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view bytes(reinterpret_cast<const char *>(data), size);
    auto m = decode_message(bytes);
    if (!m)
        return 0;
    fuzz::require(m->fields.size() <= WIRE_MAX_FIELDS, "the field limit");
    fuzz::require(encode_message(*m) == bytes, "a message encodes back to its bytes");
    decode_every_kind(*m);
    decode_every_reply(*m);
    if (check_request(*m) == refusal::none)
        check_passed(*m);
    return 0;
}
