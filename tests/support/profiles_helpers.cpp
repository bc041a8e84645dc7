// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/profiles_helpers.h"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

#include <glib.h>
#include <glib/gstdio.h>

#include "support/support.h"

namespace {

// Empties the sandbox's /etc/ppp and answers small questions about names, inodes, modes and lines.
// Removal goes depth first over dir_entries, which closes its listing before anything is deleted.
// Entries are looked at with lstat, so a symbolic link is unlinked or measured as itself and its
// target stays out of it.
void remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const auto &name : dir_entries(path))
            remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

} // namespace

void reset_etc_ppp()
{
    // g_error aborts the process, so the removal below cannot run on the machine's own /etc/ppp.
    if (!in_sandbox())
        g_error("refusing to touch /etc/ppp outside the sandbox");
    for (const auto &name : dir_entries("/etc/ppp"))
        remove_tree("/etc/ppp/" + name);
    g_mkdir("/etc/ppp/peers", 0755);
}

std::vector<std::string> dir_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ino_t inode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string mode_of(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    // The mask keeps the setuid, setgid and sticky bits: 0600 gives "600", a setuid 04754 gives
    // "4754".
    gchar *text = g_strdup_printf("%03o", st.st_mode & 07777);
    std::string mode = text;
    g_free(text);
    return mode;
}

std::vector<std::string> text_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // "a\nb" gives "a\n" and then "b"; the pieces joined are the text again, and an empty text
        // has no lines.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}
