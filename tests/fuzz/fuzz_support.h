// SPDX-License-Identifier: GPL-2.0-or-later
// What the fuzz targets share: a scratch directory of their own for the
// files the readers take by path, and a loud end when a rule breaks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace fuzz {

// A directory of this process's own, made on first use and left behind in
// the temporary directory (a fuzzer ends by exit or crash, never cleanly).
inline const std::string &scratch_dir()
{
    static const std::string dir = [] {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        return pattern;
    }();
    return dir;
}

inline std::string scratch_path(const char *name)
{
    return scratch_dir() + "/" + name;
}

inline void write_whole(const std::string &path, std::string_view data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        perror(path.c_str());
        abort();
    }
    close(fd);
}

inline std::string read_whole(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        perror(path.c_str());
        abort();
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, got);
    fclose(f);
    return text;
}

// Prints what broke and ends the run, so libFuzzer keeps the input.
[[noreturn]] inline void broken(const char *rule)
{
    fprintf(stderr, "fuzz: broken rule: %s\n", rule);
    abort();
}

inline void require(bool holds, const char *rule)
{
    if (!holds)
        broken(rule);
}

} // namespace fuzz
