// SPDX-License-Identifier: GPL-2.0-or-later
// The rules of the readers under test, written out a second time in the
// plainest way, for the fuzz targets to hold the real code against. They
// work on whole std::strings and copies, never on shared tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ref {

// The words get_args cuts a line into: blanks and line ends end a word
// outside single quotes, every single quote ends one and toggles quoting, a
// line end starts none, a word starts after a cut unless a separator follows,
// the end of the line starts an empty word, and at most 16 words are cut.
std::vector<std::string> split_words(std::string_view line);

// The lines getline hands out: each with its line end, the last one maybe
// without.
std::vector<std::string> lines_of(std::string_view text);
// A line as the C string functions see it: up to its first NUL.
std::string_view c_text(std::string_view line);

// Piece n of a line cut at every double quote; none when the line has fewer
// than n quotes.
std::optional<std::string> quote_piece(std::string_view line, std::size_t n);
std::optional<std::string> client_of(std::string_view line);
std::optional<std::string> secret_of(std::string_view line);
// The password lookup: the secret of the last non-empty line whose client
// field is the user, "" when none gives one.
std::string password_in(std::string_view file, std::string_view user);

struct dev_row {
    std::string name;
    long rev_bytes, rev_pkts, tsm_bytes, tsm_pkts;
    bool operator==(const dev_row &) const = default;
};
// The interface rows of a device statistics text.
std::vector<dev_row> dev_rows(std::string_view text);

// The count log's total for a user: the number after the first "=" of the
// last line holding the name (from the second byte on without "=").
long online_total_in(std::string_view log, const std::string &user);

// 1 when a line of the table lacks "Address" (a session), else 0.
int table_lists_session(std::string_view table);

// The file after sed's edits, line by line as sed sees them (a last line
// without line end stays so).
std::string after_user_line_edit(std::string_view file, std::string_view user);
std::string after_client_lines_deletion(std::string_view file, std::string_view user);

// Decimal text as atol reads it: blanks, a sign, digits up to the first other
// byte; the value saturates instead of overflowing.
long atol_like(std::string_view text);

} // namespace ref
