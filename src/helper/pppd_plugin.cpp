// SPDX-License-Identifier: GPL-2.0-or-later
// The name new peer files give the PPPoE plugin: the one the installed
// pppd has it under. pppd 2.4.9 renamed rp-pppoe.so to pppoe.so, Debian
// keeps the old name as a link for the peer files that use it, and pppd
// 2.5's own documentation names pppoe.so only.
#include "helper/helper.h"

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "common/resources.h"

namespace {

// A version as pppd names its plugin directory: digits and dots.
bool is_version_name(std::string_view name)
{
    return !name.empty() && name[0] >= '0' && name[0] <= '9' &&
           name.find_first_not_of("0123456789.") == std::string_view::npos;
}

} // namespace

// An upgrade of ppp takes the old version's directory away; one left behind
// (a plugin of another package in it) is the older one.
std::optional<std::string> pppd_plugin_dir()
{
    unique_dir dir(opendir(PPPD_PLUGINS_DIR));
    if (!dir)
        return std::nullopt;
    std::string newest;
    while (struct dirent *entry = readdir(dir.get())) {
        if (is_version_name(entry->d_name) && (newest.empty() || strverscmp(entry->d_name, newest.c_str()) > 0))
            newest = entry->d_name;
    }
    if (newest.empty())
        return std::nullopt;
    return std::string(PPPD_PLUGINS_DIR) + "/" + newest;
}

std::string pppoe_plugin_name()
{
    // A link named pppoe.so serves as well as the file: pppd loads either.
    auto dir = pppd_plugin_dir();
    struct stat st;
    if (dir && stat((*dir + "/pppoe.so").c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return "pppoe.so";
    return "rp-pppoe.so";
}
