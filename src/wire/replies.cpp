// SPDX-License-Identifier: GPL-2.0-or-later
// Each reply's fields in order. A reply is read as strictly as a request
// (one whose fields do not hold its type is no answer), but for the connect
// reply's log kind: a name of no kind stands for pppd's own file there, as
// log_kind_named reads it.
#include "wire/messages.h"

#include <charconv>

namespace {

constexpr const char *YES = "1";
constexpr const char *RUNNING = "running";
constexpr const char *CREATED = "created";
constexpr const char *EDITED = "edited";
constexpr const char *FAILED = "failed";

message done_with(std::vector<std::string> fields = {})
{
    return {static_cast<std::uint8_t>(reply_status::done), std::move(fields)};
}

const char *flag(bool set)
{
    return set ? YES : "";
}

// "1" or "": anything else is no flag.
bool read_flag(const std::string &text, bool &out)
{
    out = text == YES;
    return out || text.empty();
}

// A whole decimal number within the type's range.
template <class Number>
bool read_number(const std::string &text, Number &out)
{
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && stop == end;
}

bool is_done(const message &m, std::size_t fields)
{
    return m.kind == static_cast<std::uint8_t>(reply_status::done) && m.fields.size() == fields;
}

} // namespace

message encode(const refused_reply &r)
{
    return {static_cast<std::uint8_t>(reply_status::refused),
            {std::to_string(static_cast<unsigned>(r.why)), r.detail}};
}

bool decode(const message &m, refused_reply &out)
{
    unsigned code = 0;
    if (m.kind != static_cast<std::uint8_t>(reply_status::refused) || m.fields.size() != 2 ||
        !read_number(m.fields[0], code) || code == 0 ||
        code >= static_cast<unsigned>(refusal::count_))
        return false;
    out = {static_cast<refusal>(code), m.fields[1]};
    return true;
}

message encode(const done_reply &)
{
    return done_with();
}

bool decode(const message &m, done_reply &)
{
    return is_done(m, 0);
}

message encode(const list_profiles_reply &r)
{
    return done_with(r.names);
}

bool decode(const message &m, list_profiles_reply &out)
{
    if (m.kind != static_cast<std::uint8_t>(reply_status::done))
        return false;
    out.names = m.fields;
    return true;
}

message encode(const load_profile_reply &r)
{
    return done_with({flag(r.readable), flag(r.user.has_value()), r.user.value_or(""), flag(r.password_stored)});
}

bool decode(const message &m, load_profile_reply &out)
{
    load_profile_reply read;
    bool has_user = false;
    if (!is_done(m, 4) || !read_flag(m.fields[0], read.readable) || !read_flag(m.fields[1], has_user) ||
        !read_flag(m.fields[3], read.password_stored))
        return false;
    if (has_user)
        read.user.emplace(m.fields[2]);
    out = std::move(read);
    return true;
}

// "created" or "edited"; a failed save also names the file that could not
// be written and why.
message encode(const save_form_reply &r)
{
    if (r.outcome == save_outcome::created)
        return done_with({CREATED});
    if (r.outcome == save_outcome::edited)
        return done_with({EDITED});
    return done_with({FAILED, r.path, std::to_string(static_cast<unsigned>(r.reason.code)), r.reason.words});
}

bool decode(const message &m, save_form_reply &out)
{
    out = {};
    if (is_done(m, 1) && (m.fields[0] == CREATED || m.fields[0] == EDITED)) {
        out.outcome = m.fields[0] == CREATED ? save_outcome::created : save_outcome::edited;
        return true;
    }
    unsigned code = 0;
    if (!is_done(m, 4) || m.fields[0] != FAILED || !read_number(m.fields[2], code) ||
        code >= static_cast<unsigned>(unsaved::count_))
        return false;
    out.outcome = save_outcome::failed;
    out.path = m.fields[1];
    out.reason.code = static_cast<unsaved>(code);
    out.reason.words = m.fields[3];
    return true;
}

message encode(const connect_reply &r)
{
    return done_with({std::to_string(r.pppd_pid), std::to_string(r.follower_pid), r.followed,
                      log_kind_name(r.kind)});
}

bool decode(const message &m, connect_reply &out)
{
    if (!is_done(m, 4) || !read_number(m.fields[0], out.pppd_pid) ||
        !read_number(m.fields[1], out.follower_pid))
        return false;
    out.followed = m.fields[2];
    // Not refused: an unknown name is read as pppd's own file.
    out.kind = log_kind_named(m.fields[3]);
    return true;
}

message encode(const script_reply &r)
{
    return done_with({std::to_string(r.result)});
}

bool decode(const message &m, script_reply &out)
{
    return is_done(m, 1) && read_number(m.fields[0], out.result);
}

message encode(const claim_pid_file_reply &r)
{
    return done_with({r.running ? RUNNING : ""});
}

bool decode(const message &m, claim_pid_file_reply &out)
{
    if (!is_done(m, 1) || (!m.fields[0].empty() && m.fields[0] != RUNNING))
        return false;
    out.running = m.fields[0] == RUNNING;
    return true;
}
