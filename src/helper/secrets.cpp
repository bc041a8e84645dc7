// SPDX-License-Identifier: GPL-2.0-or-later
// Rewriting pppd's PAP and CHAP secrets files. A secrets file is only ever
// replaced whole by a complete, synced copy, so pppd and a crash see either
// the old file or the new one, never a cut one.
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "helper/helper.h"
#include "common/resources.h"

namespace {

std::string dir_of(const std::string &path)
{
    unique_gchar dir(g_path_get_dirname(path.c_str()));
    return dir.get();
}

std::string base_of(const std::string &path)
{
    unique_gchar base(g_path_get_basename(path.c_str()));
    return base.get();
}

// Opens the target for reading when it is a regular file that can be read
// whole; a missing target reads as empty (answers a null stream with ok
// set). A link is not followed: the new file would replace the link with a
// copy of whatever it points to. When it cannot be read, why goes to failure.
unique_file open_target(const std::string &path, bool &ok, write_result &failure)
{
    std::string why;
    unique_file in = open_text_file(path.c_str(), TEXT_FILE_MAX, why, false);
    ok = in != nullptr || errno == ENOENT;
    if (!ok) {
        failure = {path, why};
        g_printerr("write_password_file: can't read %s: %s, left as it is .\n", path.c_str(), why.c_str());
    }
    return in;
}

// The new file gets a name no one can foresee, made and opened exclusively
// by the C library (mode 600), so nothing left or planted under any name
// can stand in its way or take its place. temp receives the name.
unique_file create_temp(const std::string &target, std::string &temp)
{
    std::string name = secrets_temp_template(target);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        g_printerr("write_password_file: can't create %s : %s .\n", name.c_str(), std::strerror(errno));
        return nullptr;
    }
    temp = name;
    unique_file out = stream_of(fd, "w");
    if (!out) {
        int error = errno;
        unlink(name.c_str());
        errno = error;
    }
    return out;
}

bool put(FILE *out, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

// The user's line, composed where it is needed; where names the place for
// the diagnostic when memory runs out.
std::optional<std::string> compose_user_line(const std::string &user, const std::string &password, int where)
{
    try {
        return user_secrets_line(user, password);
    } catch (const std::bad_alloc &) {
        g_print("write_password_file:%d:malloc():%s .\n", where, std::strerror(ENOMEM));
        return std::nullopt;
    }
}

// Copies the target into the new file with the user's line in place of each
// of the user's lines, or at the end. Answers false on any failure.
bool copy_with_user_line(FILE *in, FILE *out, const std::string &user, const std::string &password)
{
    bool written = true, matched = false, line_open = false;
    bool read_ok = in == nullptr || read_lines(in, [&](std::string_view line) {
        if (is_blank_secrets_line(line))
            return true;
        if (line_matches_user(line, user)) {
            matched = true;
            auto own = compose_user_line(user, password, 793);
            written = own && put(out, *own);
            line_open = false;
        } else {
            written = put(out, line);
            line_open = !line.ends_with('\n');
        }
        return written;
    });
    if (!read_ok)
        g_printerr("write_password_file: reading the old secrets failed : %s .\n", std::strerror(errno));
    if (read_ok && written && !matched) {
        // A last line without its line end would swallow the user's line.
        auto own = compose_user_line(user, password, 812);
        written = own && (!line_open || put(out, "\n")) && put(out, *own);
    }
    if (std::ferror(out))
        g_printerr("write_password_file: writing the new secrets failed : %s .\n", std::strerror(errno));
    return read_ok && written;
}

// Every byte must be on the disk before the new file may take the name.
bool finish(unique_file out)
{
    bool ok = std::fflush(out.get()) == 0;
    ok = fsync(fileno(out.get())) == 0 && ok;
    return std::fclose(out.release()) == 0 && ok;
}

// sed's exit status does not say what the file holds now: it is not 0 for a
// secrets file that is missing, which holds none of the user's lines, and 0
// for an edit that left a line its expression did not match. So the edit
// is checked by reading the file back: none of the user's lines may be left.
write_result user_lines_gone(const std::string &path, const std::string &user)
{
    unique_file in(std::fopen(path.c_str(), "r"));
    if (!in)
        return errno == ENOENT ? write_result{} : write_result{path, std::strerror(errno)};
    bool left = false;
    bool read_ok = read_lines(in.get(), [&](std::string_view line) {
        left = line_matches_user(line, user);
        return !left;
    });
    if (!read_ok)
        return {path, std::strerror(errno)};
    if (left) {
        g_printerr("remove_old_user: the old user's lines are still in %s .\n", path.c_str());
        return {path, unsaved::edit_unchanged};
    }
    return {};
}

void sync_dir(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

std::string secrets_temp_template(const std::string &target)
{
    return dir_of(target) + "/." + base_of(target) + ".new-XXXXXX";
}

write_result write_password_file(const std::string &user, const std::string &password,
                                 const std::string &path)
{
    bool readable = false;
    write_result failure;
    unique_file in = open_target(path, readable, failure);
    if (!readable)
        return failure;
    std::string temp;
    unique_file out = create_temp(path, temp);
    if (!out)
        return {path, std::strerror(errno)};
    bool ok = copy_with_user_line(in.get(), out.get(), user, password);
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    in.reset();
    if (!finish(std::move(out)) && ok) {
        error = errno;
        g_printerr("write_password_file: writing %s : %s .\n", temp.c_str(), std::strerror(errno));
        ok = false;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        error = errno;
        g_printerr("write_password_file: rename to %s : %s .\n", path.c_str(), std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        g_printerr("write_password_file: %s left as it was .\n", path.c_str());
        unlink(temp.c_str());
        return {path, std::strerror(error)};
    }
    sync_dir(dir_of(path));
    return {};
}

write_result remove_old_user(const std::string &path, const std::string &user)
{
    if (user.empty())
        return {};
    // sed would wait on a FIFO, replace a link with a copy of its target and
    // take its time over a huge file; a missing file it reports itself.
    std::string why;
    if (!sed_may_edit(path, why) && errno != ENOENT) {
        g_printerr("remove_old_user: %s: %s, left as it is .\n", path.c_str(), why.c_str());
        return {path, why};
    }
    // A name no client field can hold has no lines to delete.
    auto expression = client_lines_deletion(user);
    if (!expression)
        return {};
    run_sed({"-i", "-e", *expression, path});
    return user_lines_gone(path, user);
}

unique_fd lock_secrets()
{
    // The lock file lies beside the secrets, where only root may write.
    unique_fd fd(open(SECRETS_LOCK_FILE, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        g_printerr("write_password_file: can't open %s : %s .\n", SECRETS_LOCK_FILE, std::strerror(errno));
        return fd;
    }
    int locked;
    do {
        locked = flock(fd.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0)
        fd.reset();
    return fd;
}
