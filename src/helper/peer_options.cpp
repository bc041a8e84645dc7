// Reading options back out of a peer file the way pppd reads them: words
// split at white space, quotes and backslashes taken away, comments skipped.
#include "helper/helper.h"

#include <cstdio>

#include "wire/resources.h"

namespace {

// One word as pppd's option reader makes it: a '#' where a word would start
// comments out the rest of the line; single or double quotes group blanks
// into the word; a backslash takes the next character as it is (a
// backslash before a line end joins the lines). Answers false at the end.
bool next_word(FILE *in, std::string &word)
{
    word.clear();
    int c = std::fgetc(in);
    for (;; c = std::fgetc(in)) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            c = std::fgetc(in);
        if (c != '#')
            break;
        while (c != '\n' && c != EOF)
            c = std::fgetc(in);
    }
    if (c == EOF)
        return false;
    int quote = 0;
    for (; c != EOF; c = std::fgetc(in)) {
        if (quote == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
            break;
        if (c == '\\') {
            c = std::fgetc(in);
            if (c == EOF)
                break;
            if (c != '\n')
                word += static_cast<char>(c);
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            word += static_cast<char>(c);
        }
    }
    return true;
}

} // namespace

std::vector<std::string> peer_words(const std::string &path)
{
    std::vector<std::string> words;
    // Only a regular file is read: a FIFO in its place must not hang us.
    std::string why;
    unique_file in = open_text_file(path.c_str(), TEXT_FILE_MAX, why);
    if (!in)
        return words;
    for (std::string word; next_word(in.get(), word);)
        words.push_back(word);
    return words;
}

std::optional<std::string> peer_logfile(const std::string &profile)
{
    auto path = peer_path(profile);
    if (!path)
        return std::nullopt;
    // pppd takes each logfile option in turn: the last one is where it writes.
    std::vector<std::string> words = peer_words(*path);
    std::optional<std::string> logfile;
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "logfile")
            logfile = words[++i];
    return logfile;
}
