// SPDX-License-Identifier: GPL-2.0-or-later

#include <glib.h>

#include "helper/helper.h"
#include "common/resources.h"

// Only characters whose backslashed form GNU sed reads as the character itself
// are escaped; a backslash before any other letter could mean something else
// (\n, \w, \t...).
namespace {

// Each of the special characters behind a backslash; a line end as the
// escape sed reads as one.
std::string escaped(std::string_view text, std::string_view special)
{
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

std::string sed_regex_literal(std::string_view text)
{
    return escaped(text, "\\/.*[^$");
}

std::string sed_replacement_literal(std::string_view text)
{
    return escaped(text, "\\/&");
}

// The option line keeps everything up to its first double quote; it must end
// with that quoted word, so a line with text after its closing quote stays.
std::string user_line_edit(std::string_view user)
{
    return "s/^\\([[:blank:]]*user[[:blank:]][^\"]*\\)\".*\"$/\\1\"" +
           sed_replacement_literal(user) + "\"/";
}

std::string legacy_logfile_edit()
{
    return "s/^" + sed_regex_literal("logfile " + std::string(LEGACY_PPPD_LOG_FILE)) + "$/" +
           sed_replacement_literal("logfile " + std::string(PPPD_LOG_FILE)) + "/";
}

std::optional<std::string> client_lines_deletion(std::string_view user)
{
    // A client field lies between the first two quotes of one line.
    if (user.find_first_of("\"\n") != std::string_view::npos)
        return std::nullopt;
    return "/^[^\"]*\"" + sed_regex_literal(user) + "\"/d";
}

bool sed_may_edit(const std::string &path, std::string &why)
{
    // Opened, never read: the checks of a reader that cannot be made to wait.
    return open_text_file(path.c_str(), TEXT_FILE_MAX, why, false) != nullptr;
}

// In a UTF-8 locale sed's patterns do not match across bytes that are no
// valid UTF-8 (an old Latin-1 name, say), so such lines would silently stay.
// Only the child's environment gets the C locale: the helper's own is left
// alone (changing it is unsafe while other threads may read it).
run_result run_sed(std::vector<std::string> args)
{
    args.insert(args.begin(), SED_PROGRAM);
    return run_program({.args = std::move(args), .settings = {"LC_ALL=C"}});
}
