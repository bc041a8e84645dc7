// SPDX-License-Identifier: GPL-2.0-or-later
// Splitting a command line into the one program-wide argument vector,
// honouring single quotes.
#include "common/resources.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int max_words = 16;
// The words, their terminator, then the private copy of the line they point
// into. One table for the whole program: a vector lives until the next split.
char *arg_table[max_words + 2];

bool is_separator(char c)
{
    return c == '\'' || c == ' ' || c == '\n';
}

} // namespace

char **get_args(const char *line)
{
    if (line == nullptr || line[0] == '\0')
        return nullptr;
    size_t size = strlen(line) + 1;
    auto *copy = static_cast<char *>(malloc(size));
    if (copy == nullptr) {
        int error = errno;
        fprintf(stderr, "get_args():malloc():%s .\n", strerror(error));
        exit(error);
    }
    memcpy(copy, line, size);

    int count = 0;
    bool quoted = false;
    if (copy[0] != ' ' && copy[0] != '\n')
        arg_table[count++] = copy;
    for (char *p = copy; *p != '\0'; ++p) {
        char c = *p;
        if (quoted && c != '\'')
            continue;
        if (c == '\'')
            quoted = !quoted;
        else if (c != ' ' && c != '\n')
            continue;
        *p = '\0';
        // A newline ends a word without starting one; the end of the copy
        // counts as a word start, so a trailing blank gives an empty word.
        if (c == '\n' || is_separator(p[1]))
            continue;
        if (count == max_words)
            break;
        arg_table[count++] = p + 1;
    }
    arg_table[count] = nullptr;
    arg_table[count + 1] = copy;
    return arg_table;
}

void free_args(char **argv)
{
    if (argv == nullptr)
        return;
    while (*argv != nullptr)
        ++argv;
    free(argv[1]);
    argv[1] = nullptr;
}
