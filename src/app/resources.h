// Owning handles for the C resources the dialer opens, so that no function
// needs a close or free on each of its return paths.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <dirent.h>
#include <glib.h>

struct file_closer {
    void operator()(FILE *f) const { if (f) std::fclose(f); }
};
using unique_file = std::unique_ptr<FILE, file_closer>;

struct dir_closer {
    void operator()(DIR *d) const { if (d) closedir(d); }
};
using unique_dir = std::unique_ptr<DIR, dir_closer>;

struct g_freer {
    void operator()(void *p) const { g_free(p); }
};
using unique_gchar = std::unique_ptr<gchar, g_freer>;

struct c_freer {
    void operator()(void *p) const { std::free(p); }
};
// Line buffers handed out by getline().
using unique_cstr = std::unique_ptr<char, c_freer>;

struct error_freer {
    void operator()(GError *e) const { if (e) g_error_free(e); }
};
using unique_error = std::unique_ptr<GError, error_freer>;

struct strv_freer {
    void operator()(gchar **v) const { g_strfreev(v); }
};
using unique_strv = std::unique_ptr<gchar *, strv_freer>;
