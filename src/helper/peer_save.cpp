// SPDX-License-Identifier: GPL-2.0-or-later
// Saving a profile: a new peer file of its own ten lines, or the user line
// of an existing one changed by sed (or added when it has none), and the old
// log line this dialer wrote into it naming the new log. Every other line of
// an existing peer file stays as it is: its plugin line (or its pty command
// in place of one) among them.

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "helper/helper.h"
#include "common/resources.h"

std::optional<std::string> peer_path(const std::string &profile)
{
    if (!is_profile_name(profile))
        return std::nullopt;
    return std::string(PEERS_DIR) + "/" + profile;
}

std::string new_peer_file(const std::string &user, const std::string &iface)
{
    return "noipdefault\n"
           "defaultroute\n"
           "replacedefaultroute\n"
           "hide-password\n"
           "noauth\n"
           "persist\n"
           "plugin " + pppoe_plugin_name() + " " + iface + "\n"
           "usepeerdns\n"
           "user \"" + user + "\"\n"
           "logfile " + std::string(PPPD_LOG_FILE) + "\n";
}

namespace {

// An interface the windows' chooser named overrides the rule.
std::string plugin_iface(const std::string &chosen)
{
    return chosen.empty() ? ethernet_iface() : chosen;
}

// pppd's user option: a line whose first word is "user".
bool is_user_option(std::string_view line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.compare(start, 4, "user") != 0)
        return false;
    return start + 4 == line.size() || std::string_view(" \t\n").find(line[start + 4]) != std::string_view::npos;
}

// The line older versions of this dialer wrote into every new peer file,
// as they wrote it.
bool is_legacy_logfile_line(std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    return line == "logfile " + std::string(LEGACY_PPPD_LOG_FILE);
}

// What a save edits in a peer file.
struct peer_lines {
    bool user = false;           // a user option line
    bool legacy_logfile = false; // the old log line this dialer wrote
};

// The peer file's lines a save edits; none when it cannot be read.
std::optional<peer_lines> find_peer_lines(const std::string &path)
{
    unique_file in(std::fopen(path.c_str(), "r"));
    if (!in)
        return std::nullopt;
    peer_lines found;
    bool read_ok = read_lines(in.get(), [&](std::string_view line) {
        found.user = found.user || is_user_option(line);
        found.legacy_logfile = found.legacy_logfile || is_legacy_logfile_line(line);
        return true;
    });
    if (!read_ok)
        return std::nullopt;
    return found;
}

// What the edit makes of the file, checked by reading it back (sed's exit
// status is 0 for an edit that matched none of the lines it should have
// changed): every user option line that ends in a quoted word now quotes
// the new name from its first double quote on, and no old log line is left.
write_result user_lines_hold(const std::string &path, const std::string &user)
{
    unique_file in(std::fopen(path.c_str(), "r"));
    if (!in)
        return {path, std::strerror(errno)};
    const std::string quoted = "\"" + user + "\"";
    bool held = true;
    bool read_ok = read_lines(in.get(), [&](std::string_view line) {
        held = !is_legacy_logfile_line(line);
        if (line.ends_with('\n'))
            line.remove_suffix(1);
        size_t first = line.find('"');
        if (held && is_user_option(line) && line.ends_with('"') && first != line.size() - 1)
            held = line.substr(first) == quoted;
        return held;
    });
    if (!read_ok)
        return {path, std::strerror(errno)};
    if (!held)
        return {path, unsaved::edit_unchanged};
    return {};
}

// One sed run edits the user lines and names the new log in place of the
// old one, in the file itself, so that it keeps its owner and mode.
write_result edit_peer_lines(const std::string &user, const std::string &path)
{
    std::string expression = user_line_edit(user) + ";" + legacy_logfile_edit();
    g_print("%s -i %s %s\n", SED_PROGRAM, expression.c_str(), path.c_str());
    run_sed({"-i", expression, path});
    return user_lines_hold(path, user);
}

// A peer file without any user option makes pppd log in under the host's
// name: the user line is added at its end, in the file itself, so that it
// keeps its owner and mode.
write_result append_user_line(const std::string &user, const std::string &path)
{
    g_print("save_profile: %s has no user line, adding one .\n", path.c_str());
    int fd = open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {path, std::strerror(errno)};
    unique_file file = stream_of(fd, "a+");
    if (!file)
        return {path, std::strerror(errno)};
    struct stat st;
    if (fstat(fd, &st) != 0)
        return {path, std::strerror(errno)};
    if (!S_ISREG(st.st_mode))
        return {path, unsaved::not_regular_file};
    char last = '\n';
    if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) != 1)
        return {path, std::strerror(errno)};
    std::string text = (last == '\n' ? "" : "\n") + std::string("user \"") + user + "\"\n";
    bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    written = std::fflush(file.get()) == 0 && written;
    written = fsync(fd) == 0 && written;
    int error = errno;
    if (std::fclose(file.release()) != 0 || !written)
        return {path, std::strerror(written ? errno : error)};
    return {};
}

write_result change_user(const std::string &user, const std::string &path, const struct stat &st)
{
    // Only a regular file is read or edited: a FIFO would hang the dialer.
    if (!S_ISREG(st.st_mode))
        return {path, unsaved::not_regular_file};
    auto lines = find_peer_lines(path);
    if (!lines)
        return {path, std::strerror(errno)};
    if (lines->user || lines->legacy_logfile) {
        write_result edited = edit_peer_lines(user, path);
        if (!edited.ok() || lines->user)
            return edited;
    }
    return append_user_line(user, path);
}

// Creates the file afresh, never through an existing entry; a file that
// could not be written whole is removed rather than left cut.
bool create_peer_file(const std::string &path, const std::string &user, const std::string &iface)
{
    unique_file out = create_new_file(path.c_str(), 0666);
    if (!out)
        return false;
    std::string text;
    try {
        text = new_peer_file(user, plugin_iface(iface));
    } catch (...) {
        unlink(path.c_str());
        throw;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    written = std::fflush(out.get()) == 0 && written;
    if (std::fclose(out.release()) != 0 || !written) {
        g_print("save_profile: can't write %s : %s .\n", path.c_str(), std::strerror(errno));
        unlink(path.c_str());
        return false;
    }
    return true;
}

void give_to_dip(const std::string &path)
{
    struct group *dip = getgrnam("dip");
    if (dip == nullptr)
        return;
    if (lchown(path.c_str(), 0, dip->gr_gid) != 0)
        g_print("line : %d :save_profile():chown(): %s .\n", 758, std::strerror(errno));
}

} // namespace

save_outcome save_profile(const std::string &user, const std::string &profile,
                          const std::string &iface, write_result *failure)
{
    write_result ignored;
    write_result &result = failure != nullptr ? *failure : ignored;
    result = {};
    try {
        auto path = peer_path(profile);
        if (!path) {
            g_printerr("save_profile(): \"%s\" is not a profile name, nothing saved .\n",
                       escaped_name(profile).c_str());
            result = {profile, unsaved::names_no_profile};
            return save_outcome::failed;
        }
        struct stat st;
        if (stat(path->c_str(), &st) == 0) {
            std::string why;
            if (!sed_may_edit(*path, why)) {
                g_printerr("save_profile(): %s: %s, left as it is .\n", path->c_str(), why.c_str());
                result = {*path, why};
                return save_outcome::failed;
            }
            result = change_user(user, *path, st);
            return result.ok() ? save_outcome::edited : save_outcome::failed;
        }
        bool created = create_peer_file(*path, user, iface);
        if (!created) {
            result = {*path, std::strerror(errno)};
            g_print("Can't fopen %s .\n", path->c_str());
        }
        give_to_dip(*path);
        return created ? save_outcome::created : save_outcome::failed;
    } catch (const std::bad_alloc &) {
        g_print("save_profile:malloc :%s .\n", std::strerror(ENOMEM));
        result = {profile, std::strerror(ENOMEM)};
        return save_outcome::failed;
    }
}
