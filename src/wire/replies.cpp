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

namespace {

// A loaded profile's four fields, in a reply of their own or after a
// save's outcome.
constexpr std::size_t LOADED_FIELDS = 4;

void append_loaded(const load_profile_reply &r, std::vector<std::string> &fields)
{
    fields.insert(fields.end(), {flag(r.readable), flag(r.user.has_value()), r.user.value_or(""),
                                 flag(r.password_stored)});
}

bool read_loaded(const std::string *fields, load_profile_reply &out)
{
    load_profile_reply read;
    bool has_user = false;
    if (!read_flag(fields[0], read.readable) || !read_flag(fields[1], has_user) ||
        !read_flag(fields[3], read.password_stored))
        return false;
    if (has_user)
        read.user.emplace(fields[2]);
    out = std::move(read);
    return true;
}

} // namespace

message encode(const load_profile_reply &r)
{
    std::vector<std::string> fields;
    append_loaded(r, fields);
    return done_with(std::move(fields));
}

bool decode(const message &m, load_profile_reply &out)
{
    return is_done(m, LOADED_FIELDS) && read_loaded(m.fields.data(), out);
}

// "created" or "edited" and the profile as read back; a failed save names
// the file that could not be written and why.
message encode(const save_form_reply &r)
{
    if (r.outcome != save_outcome::failed) {
        std::vector<std::string> fields{r.outcome == save_outcome::created ? CREATED : EDITED};
        append_loaded(r.loaded, fields);
        return done_with(std::move(fields));
    }
    return done_with({FAILED, r.path, std::to_string(static_cast<unsigned>(r.reason.code)), r.reason.words});
}

bool decode(const message &m, save_form_reply &out)
{
    out = {};
    if (is_done(m, 1 + LOADED_FIELDS) && (m.fields[0] == CREATED || m.fields[0] == EDITED)) {
        out.outcome = m.fields[0] == CREATED ? save_outcome::created : save_outcome::edited;
        return read_loaded(m.fields.data() + 1, out.loaded);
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
