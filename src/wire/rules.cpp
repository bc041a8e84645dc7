// SPDX-License-Identifier: GPL-2.0-or-later
// What a field of a message may hold. A profile name becomes a file name
// under the peers directory, pppd's "call" argument and poff's argument;
// user names and passwords become quoted words of pppd's files; the
// log kinds are names in the connect reply.
#include "wire/wire.h"

#include <glib.h>

#include "common/resources.h"

namespace {

constexpr std::string_view PROFILE_NAME_CHARS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";

} // namespace

// poff is a shell script that pastes its argument unquoted into a command
// line and into an awk pattern and takes a leading '-' for one of its
// options: only these characters mean the same to every one of them. A
// leading dot would hide the file and stands for "." and "..". (A dot still
// matches any one character in poff's pattern: hanging up "a.b" also stops a
// pppd called for "axb".)
bool is_profile_name(const std::string &name)
{
    return !name.empty() && name.size() <= PROFILE_NAME_MAX && name[0] != '.' &&
           name[0] != '-' && name.find_first_not_of(PROFILE_NAME_CHARS) == std::string::npos;
}

std::string escaped_name(const std::string &name)
{
    unique_gchar text(g_strescape(name.c_str(), nullptr));
    return text.get();
}

bool is_storable(const std::string &text)
{
    // pppd reads secrets and options as words: a quote would end the quoted
    // word, a backslash escapes, a line end starts another entry.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (const char *p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c == '"' || c == '\\' || g_unichar_iscntrl(c))
            return false;
    }
    return true;
}

bool is_storable_user(const std::string &user)
{
    return user.size() <= SECRET_TEXT_MAX && user != "*" && is_storable(user);
}

bool is_storable_password(const std::string &password)
{
    return password.size() <= SECRET_TEXT_MAX && !password.starts_with('@') && is_storable(password);
}

bool is_count_name(const std::string &user)
{
    return !user.empty() && user.size() <= COUNT_NAME_MAX && is_storable(user);
}

bool is_gateway_text(const std::string &text)
{
    if (text.empty() || text.size() > 15 || text[0] == '-')
        return false;
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return false;
    return true;
}

const char *log_kind_name(log_kind kind)
{
    switch (kind) {
    case log_kind::journal:
        return "journal";
    case log_kind::pppd_file:
        break;
    }
    return "pppd_file";
}

log_kind log_kind_named(const std::string &name)
{
    if (name == "journal")
        return log_kind::journal;
    return log_kind::pppd_file;
}
