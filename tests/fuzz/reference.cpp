// SPDX-License-Identifier: GPL-2.0-or-later
#include "reference.h"

#include <algorithm>
#include <climits>

namespace ref {

namespace {

bool is_cut_separator(char c)
{
    // A tab is not in this set, so split_words keeps it inside a word.
    return c == '\'' || c == ' ' || c == '\n';
}

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The line end is kept apart from the text, so an edit can test the line's real last character and
// joined() restores just what was there: "a\nb" becomes "a" with its end and "b" without.
struct sed_line {
    std::string text;
    bool ended;   // had its line end
};

std::vector<sed_line> sed_lines(std::string_view file)
{
    std::vector<sed_line> lines;
    while (!file.empty()) {
        size_t end = file.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back({std::string(file), false});
            break;
        }
        lines.push_back({std::string(file.substr(0, end)), true});
        file.remove_prefix(end + 1);
    }
    return lines;
}

std::string joined(const std::vector<sed_line> &lines)
{
    std::string out;
    for (const auto &l : lines)
        out += l.text + (l.ended ? "\n" : "");
    return out;
}

} // namespace

std::vector<std::string> split_words(std::string_view line)
{
    line = c_text(line);
    std::vector<std::string> words;
    if (line.empty())
        return words;
    std::string current;
    // A quote at the start counts as a word already begun, so 'a b' in single quotes gives three
    // words: "", "a b" and "".
    bool in_word = line[0] != ' ' && line[0] != '\n';
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        bool cut = c == '\'' || (!quoted && (c == ' ' || c == '\n'));
        if (!cut) {
            if (in_word)
                current += c;
            continue;
        }
        if (c == '\'')
            quoted = !quoted;
        if (in_word) {
            words.push_back(current);
            current.clear();
            in_word = false;
        }
        // The end of the line reads as NUL, which is no separator, so "a " gives "a" and "".
        // Quoting is not looked at here: when a blank follows an opening quote no word starts, and
        // the text up to the next cut is dropped.
        char next = i + 1 < line.size() ? line[i + 1] : '\0';
        if (c == '\n' || is_cut_separator(next))
            continue;
        // Tested only when another word would start, so the 16th is complete and the push after
        // the loop cannot make a 17th.
        if (words.size() == 16)
            return words;
        in_word = true;
    }
    if (in_word)
        words.push_back(current);
    return words;
}

std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        size_t take = end == std::string_view::npos ? text.size() : end + 1;
        lines.emplace_back(text.substr(0, take));
        text.remove_prefix(take);
    }
    return lines;
}

std::string_view c_text(std::string_view line)
{
    // Without a NUL, find gives npos and the whole line is taken. The result points into the
    // caller's bytes, which must outlive it.
    return line.substr(0, line.find('\0'));
}

std::optional<std::string> quote_piece(std::string_view line, std::size_t n)
{
    // Empty pieces count too: "al" * "pw" cuts into an empty piece 0, al, the text between, pw and
    // whatever follows the last quote.
    std::vector<std::string> pieces(1);
    for (char c : line) {
        if (c == '"')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    if (pieces.size() <= n)
        return std::nullopt;
    return pieces[n];
}

std::optional<std::string> client_of(std::string_view line)
{
    // Needs both of its quotes.
    if (!quote_piece(line, 2))
        return std::nullopt;
    return quote_piece(line, 1);
}

std::optional<std::string> secret_of(std::string_view line)
{
    // Three quotes are enough: without a fourth, the piece runs on to the end of the line, line
    // end included.
    return quote_piece(line, 3);
}

std::string password_in(std::string_view file, std::string_view user)
{
    std::string found;
    for (const auto &line : lines_of(file)) {
        // The size includes the line end, so a bare "\n" is skipped. A line without a client field
        // equals no name, not even an empty one.
        if (line.size() < 2 || client_of(line) != std::string(user))
            continue;
        // A matching line with no third quote leaves an earlier line's secret standing.
        if (auto secret = secret_of(line))
            found = *secret;
    }
    return found;
}

long atol_like(std::string_view text)
{
    text = c_text(text);
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Past LONG_MAX + 1 the value only saturates.
    const __int128 cap = static_cast<__int128>(LONG_MAX) + 1;
    __int128 value = 0;
    // Clamping on each round keeps the product well inside __int128, however many digits follow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(cap, value * 10 + (text[i] - '0'));
    // The cap is the magnitude of LONG_MIN, which a long cannot hold as a positive number, so it
    // is tested before the cast.
    if (negative)
        return value == cap ? LONG_MIN : -static_cast<long>(value);
    return value == cap ? LONG_MAX : static_cast<long>(value);
}

std::vector<dev_row> dev_rows(std::string_view text)
{
    std::vector<dev_row> rows;
    for (const auto &line : lines_of(text)) {
        std::string t(c_text(line));
        if (t.find('|') != std::string::npos || t.find("lo") != std::string::npos)
            continue;
        // A counter may touch the colon: "eth0:100 2" must split into eth0, 100 and 2.
        for (char &c : t)
            if (c == ':')
                c = ' ';
        auto words = split_words(t);
        if (words.empty())
            continue;
        // A row with too few words reads its missing counters as 0.
        auto counter = [&](size_t i) { return i < words.size() ? atol_like(words[i]) : 0L; };
        rows.push_back({words[0], counter(1), counter(2), counter(9), counter(10)});
    }
    return rows;
}

long online_total_in(std::string_view log, const std::string &user)
{
    long total = 0;
    for (const auto &line : lines_of(log)) {
        std::string_view t = c_text(line);
        if (t.find(user) == std::string_view::npos)
            continue;
        size_t eq = t.find('=');
        // Finding a non-empty name means the line has at least one byte, which substr(1) needs.
        total = atol_like(eq == std::string_view::npos ? t.substr(1) : t.substr(eq + 1));
    }
    return total;
}

int table_lists_session(std::string_view table)
{
    for (const auto &line : lines_of(table))
        if (c_text(line).find("Address") == std::string_view::npos)
            return 1;
    return 0;
}

std::string after_user_line_edit(std::string_view file, std::string_view user)
{
    auto lines = sed_lines(file);
    for (auto &l : lines) {
        const std::string &t = l.text;
        size_t i = 0;
        while (i < t.size() && is_blank(t[i]))
            ++i;
        if (t.compare(i, 4, "user") != 0)
            continue;
        i += 4;
        // A blank must follow, so "username" is left alone.
        if (i >= t.size() || !is_blank(t[i]))
            continue;
        size_t quote = t.find('"', i + 1);
        // The quoted part runs from the first quote to a closing one that
        // ends the line.
        if (quote == std::string::npos || t.back() != '"' || t.size() - 1 <= quote)
            continue;
        // Quotes in between go as well: user "a" "b" becomes user "new", with the text before the
        // first quote kept.
        l.text = t.substr(0, quote) + "\"" + std::string(user) + "\"";
    }
    return joined(lines);
}

std::string after_client_lines_deletion(std::string_view file, std::string_view user)
{
    if (user.find_first_of("\"\n") != std::string_view::npos)
        return std::string(file);
    auto lines = sed_lines(file);
    std::vector<sed_line> kept;
    for (auto &l : lines)
        if (client_of(l.text) != std::string(user))
            kept.push_back(l);
    return joined(kept);
}

} // namespace ref
