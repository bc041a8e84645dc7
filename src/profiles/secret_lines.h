// How the dialer cuts, matches and writes the lines of pppd's PAP/CHAP
// secrets files. Shared by the password lookup and the secrets rewrite.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text between the line's first and second double quote; none when the line
// has fewer than two.
std::optional<std::string_view> client_field(std::string_view line);
// Text between the third and fourth double quote, or from the third one to the
// end of the line (line end included) when there is no fourth.
std::optional<std::string_view> secret_field(std::string_view line);
// Empty lines (fewer than two bytes with the line end) carry nothing.
bool is_blank_secrets_line(std::string_view line);
bool line_matches_user(std::string_view line, std::string_view user);
// The one line the dialer writes: user, any server, password.
std::string user_secrets_line(const std::string &user, const std::string &password);
