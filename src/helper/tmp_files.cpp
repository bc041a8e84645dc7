// SPDX-License-Identifier: GPL-2.0-or-later
// Root's files at fixed names in /tmp, where every user may put entries of
// his own: each is made whole under a fresh name beside its fixed one and
// put in place in one step, so that nothing planted at the name is written
// through, and nothing re-created there in a loop keeps the file out.
#include "helper/helper.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/resources.h"

namespace {

// The whole text written, or errno set.
bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        text.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

bool is_own_file(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string fresh_file_beside(const std::string &path, mode_t mode, std::string_view text)
{
    std::string name = path + ".XXXXXX";
    unique_fd fd(mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        return "";
    // mkostemp makes it 0600, whatever the mode asked for.
    bool whole = fchmod(fd.get(), mode) == 0 && write_all(fd.get(), text);
    if (whole && close(fd.release()) == 0)
        return name;
    int error = errno;
    unlink(name.c_str());
    errno = error;
    return "";
}

std::string move_to_stale_dir(const std::string &path, const std::string &from, std::string &aside,
                              const std::string &entry)
{
    if (aside.empty()) {
        std::string made = path + ".stale.XXXXXX";
        if (mkdtemp(made.data()) == nullptr)
            return "";
        aside = made;
    }
    std::string to = aside + "/" + entry;
    return rename(from.c_str(), to.c_str()) == 0 ? to : "";
}

int put_in_place(const std::string &fresh, const std::string &path, bool something_there)
{
    unsigned flags = something_there ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), flags) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return rename(fresh.c_str(), path.c_str()) == 0 ? EINVAL : errno;
}

fixed_put put_fixed_file(const std::string &path, const fixed_file_rules &rules)
{
    std::string fresh;
    int error = 0;
    for (int round = 0; round < rules.rounds; ++round) {
        struct stat st;
        bool something_there = lstat(path.c_str(), &st) == 0;
        if (something_there && rules.keeps(st)) {
            if (!fresh.empty())
                unlink(fresh.c_str());
            return {fixed_put::end::kept, 0};
        }
        if (fresh.empty())
            fresh = rules.make();
        if (fresh.empty())
            return {fixed_put::end::not_made, errno};
        error = put_in_place(fresh, path, something_there);
        if (error == 0 || error == EINVAL) {
            // What stood there is under fresh's name now.
            if (error == 0 && something_there)
                rules.move_aside(fresh, round);
            return {fixed_put::end::put, 0};
        }
        // Without the exchange, a directory is moved aside first.
        if (error == EISDIR || error == ENOTEMPTY)
            rules.move_aside(path, round);
        else if (error != ENOENT && error != EEXIST)
            break;
    }
    if (!fresh.empty())
        unlink(fresh.c_str());
    return {fixed_put::end::failed, error};
}
