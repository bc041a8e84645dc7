// SPDX-License-Identifier: GPL-2.0-or-later
// The one environment a root process of the dialer runs with, whoever
// started it: the launcher builds it for the helper, and the helper builds
// it again for itself and its children, in case something else started it.
// Header-only and without GLib: the setuid launcher links no library code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "corvane_paths.h"

inline bool is_locale_variable(std::string_view name)
{
    return name == "LANG" || name == "LANGUAGE" || name.starts_with("LC_");
}

// Only the caller's language reaches root: everything else (loader and
// library paths, data directories, ...) could load the caller's code into
// it. Locale names holding a slash are file names to the C library and to
// gettext, so root would read the caller's own locale data and message
// catalogues: they do not pass either.
inline bool is_kept_for_root(std::string_view entry)
{
    size_t eq = entry.find('=');
    return eq != std::string_view::npos && is_locale_variable(entry.substr(0, eq)) &&
           entry.find('/') == std::string_view::npos;
}

// The entries of env ("NAME=value", null-terminated) root keeps, in order,
// then the fixed PATH and HOME.
inline std::vector<std::string> root_environment(char *const *env)
{
    std::vector<std::string> kept;
    for (char *const *e = env; e != nullptr && *e != nullptr; ++e)
        if (is_kept_for_root(*e))
            kept.emplace_back(*e);
    kept.push_back(std::string("PATH=") + ROOT_PATH);
    kept.push_back(std::string("HOME=") + ROOT_HOME);
    return kept;
}
