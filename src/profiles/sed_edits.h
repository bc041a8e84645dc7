// The two sed expressions the dialer runs on pppd's files. A user name enters
// them only as literal text, so no name can change what the edit does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text that a basic regular expression delimited by '/' matches literally.
std::string sed_regex_literal(std::string_view text);
// Text that the replacement of an s command delimited by '/' inserts literally.
std::string sed_replacement_literal(std::string_view text);

// Puts the name, quoted, in place of the quoted part of each "user" option
// line of a peer file.
std::string user_line_edit(std::string_view user);
// Deletes each secrets line whose client field is the name; none when no
// client field can hold the name (a double quote or a line end in it).
std::optional<std::string> client_lines_deletion(std::string_view user);

// Runs /bin/sed with these arguments and waits for it. It reads the files as
// bytes, as the dialer's own line rules do, whatever the user's locale.
void run_sed(std::vector<std::string> args);
