// SPDX-License-Identifier: GPL-2.0-or-later
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>

#include <glib.h>
#include <glib/gstdio.h>

#include "common/resources.h"

namespace {

// Empty until scratch_dir() has made the directory, which keeps it from making a second one or
// registering the cleanup twice.
std::string scratch;

// Only files are ever written into the scratch directory.
void remove_scratch()
{
    GDir *dir = g_dir_open(scratch.c_str(), 0, nullptr);
    if (dir) {
        while (const gchar *name = g_dir_read_name(dir))
            g_unlink((scratch + "/" + name).c_str());
        g_dir_close(dir);
    }
    // Removes only an empty directory, so the files have to be unlinked first.
    g_rmdir(scratch.c_str());
}

[[noreturn]] void give_up(const char *what, GError *error)
{
    unique_error owner(error);
    std::fprintf(stderr, "corvane_bench: %s: %s\n", what, error ? error->message : "failed");
    // exit() runs the atexit handlers, so the scratch directory is still removed when a later
    // write fails.
    std::exit(1);
}

} // namespace

const std::string &scratch_dir()
{
    if (scratch.empty()) {
        GError *error = nullptr;
        unique_gchar made(g_dir_make_tmp("corvane-bench-XXXXXX", &error));
        if (!made)
            give_up("scratch directory", error);
        scratch = made.get();
        // Registered once scratch is constructed, so at exit the handler runs before the string is
        // destroyed.
        std::atexit(remove_scratch);
    }
    return scratch;
}

std::string scratch_path(const std::string &name)
{
    return scratch_dir() + "/" + name;
}

void write_whole_file(const std::string &path, const std::string &text)
{
    GError *error = nullptr;
    // The explicit length keeps any NUL bytes inside the text.
    if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error))
        give_up(path.c_str(), error);
}
