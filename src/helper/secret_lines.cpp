// SPDX-License-Identifier: GPL-2.0-or-later
// Secrets lines are cut at double quotes only: pppd's own word rules are
// richer, but the dialer writes and finds just its own quoted lines, and the
// form refuses any value that would read differently to pppd.

#include <cerrno>
#include <cstring>
#include <string>

#include <glib.h>

#include "helper/helper.h"
#include "common/resources.h"

namespace {

// The n-th piece of the line cut at every double quote; the last piece runs
// to the end of the line.
std::optional<std::string_view> quote_piece(std::string_view line, int n)
{
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        size_t quote = line.find('"', start);
        if (quote == std::string_view::npos)
            return std::nullopt;
        start = quote + 1;
    }
    size_t end = line.find('"', start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

} // namespace

std::optional<std::string_view> client_field(std::string_view line)
{
    // The client field needs its closing quote too.
    size_t first = line.find('"');
    if (first == std::string_view::npos || line.find('"', first + 1) == std::string_view::npos)
        return std::nullopt;
    return quote_piece(line, 1);
}

std::optional<std::string_view> secret_field(std::string_view line)
{
    return quote_piece(line, 3);
}

bool is_blank_secrets_line(std::string_view line)
{
    return line.size() < 2;
}

bool line_matches_user(std::string_view line, std::string_view user)
{
    auto client = client_field(line);
    return client && *client == user;
}

std::string user_secrets_line(const std::string &user, const std::string &password)
{
    return "\"" + user + "\" * \"" + password + "\"\n";
}

std::optional<std::string> get_passwd_of(const char *user)
{
    return get_passwd_from(PAP_SECRETS_FILE, user);
}

std::optional<std::string> get_passwd_from(const char *path, const char *user)
{
    if (user == nullptr) {
        g_print("username is NULL !\n");
        return std::nullopt;
    }
    std::string why;
    unique_file in = open_text_file(path, TEXT_FILE_MAX, why);
    if (!in) {
        g_printerr("get_passwd_of:%s .\n", why.c_str());
        return std::nullopt;
    }
    // Every line is read: a later line for the same user overrides an earlier.
    std::string found;
    bool read_whole = read_lines(in.get(), [&](std::string_view line) {
        if (!is_blank_secrets_line(line) && line_matches_user(line, user))
            if (auto secret = secret_field(line))
                found.assign(*secret);
        return true;
    });
    // A file read only in part may hold a later line for the user.
    if (!read_whole) {
        g_printerr("get_passwd_of:%s .\n", std::strerror(errno));
        return std::nullopt;
    }
    return found;
}
