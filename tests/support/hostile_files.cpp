// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/hostile_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/support.h"

// Plants one awkward object at a path, takes it away again, and renders what stands there as text
// that can be compared before and after a reader ran. plant clears the path through unplant first,
// and both rely on the same path + ".target" name for a linked file.
const std::vector<hostile_case> hostile_cases = {
    {"a sparse file of 512 MiB", hostile_kind::huge},
    {"a FIFO", hostile_kind::fifo},
    {"a directory", hostile_kind::directory},
    {"a link to a file", hostile_kind::link_to_file},
    {"a link to /dev/zero", hostile_kind::link_to_zero},
};

void unplant(const std::string &path)
{
    // The error code form keeps an absent path from throwing. A link is removed as itself, so
    // /dev/zero is never touched through one.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::remove_all(path + ".target", ignored);
}

void plant(hostile_kind kind, const std::string &path, const std::string &text)
{
    unplant(path);
    switch (kind) {
    case hostile_kind::huge: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The text takes the last bytes: for 5 bytes, at is 536870912 - 5 = 536870907, so the file
        // ends at exactly 512 MiB and the part before it stays a hole.
        off_t at = HOSTILE_HUGE_SIZE - static_cast<off_t>(text.size());
        bool ok = fd >= 0 && pwrite(fd, text.data(), text.size(), at) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            close(fd);
        if (!ok)
            throw std::runtime_error("cannot plant a huge file at " + path);
        break;
    }
    case hostile_kind::fifo:
        mkfifo(path.c_str(), 0600);
        break;
    case hostile_kind::directory:
        mkdir(path.c_str(), 0700);
        write_file(path + "/inside", text);
        break;
    case hostile_kind::link_to_file:
        write_file(path + ".target", text);
        EXPECT_EQ(symlink((path + ".target").c_str(), path.c_str()), 0) << path;
        break;
    case hostile_kind::link_to_zero:
        EXPECT_EQ(symlink("/dev/zero", path.c_str()), 0) << path;
        break;
    }
}

std::string describe(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "nothing";
    std::string d = "mode " + std::to_string(st.st_mode) + " size " + std::to_string(st.st_size) +
                    " inode " + std::to_string(st.st_ino);
    if (S_ISLNK(st.st_mode)) {
        std::error_code ignored;
        std::string target = std::filesystem::read_symlink(path, ignored).string();
        d += " -> " + target;
        // Any other target is described in brackets too, so a change to the linked file shows as
        // well as one to the link.
        if (target != "/dev/zero")
            d += " [" + describe(target) + "]";
    } else if (S_ISREG(st.st_mode) && st.st_size < 1024 * 1024) {
        d += " text " + read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
        d += " holding " + read_file(path + "/inside");
    }
    return d;
}
