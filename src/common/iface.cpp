// SPDX-License-Identifier: GPL-2.0-or-later
// Old kernels named network cards eth0, eth1...; today's name them by place
// (enp3s0, eno1, ens33, enx...). A "eth" line still wins when there is one;
// otherwise any Ethernet-type card that is not loopback or PPP will do, an up
// one first.

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <net/if.h>
#include <glib.h>

#include "common/common.h"
#include "corvane_paths.h"

namespace {

std::string trimmed(std::string_view line)
{
    std::string text(line);
    // g_strstrip works in place: the trimmed text ends at the first NUL.
    g_strstrip(text.data());
    return text.c_str();
}

// The name of a "/proc/net/dev" line is the text before its colon.
std::string iface_name(const std::string &trimmed_line)
{
    return trimmed_line.substr(0, trimmed_line.find(':'));
}

std::string sysfs_value(const std::string &sys_net_dir, const std::string &iface, const char *attr)
{
    gchar *raw = nullptr;
    std::string path = sys_net_dir + "/" + iface + "/" + attr;
    if (!g_file_get_contents(path.c_str(), &raw, nullptr, nullptr))
        return {};
    unique_gchar text(raw);
    return trimmed(text.get());
}

// The name becomes a path below the sysfs directory: one file name only.
bool is_iface_name(const std::string &iface)
{
    return !iface.empty() && iface != "." && iface != ".." && iface.find('/') == std::string::npos;
}

bool is_ethernet_card(const std::string &sys_net_dir, const std::string &iface)
{
    if (!is_iface_name(iface) || iface == "lo" || iface.starts_with("ppp"))
        return false;
    return sysfs_value(sys_net_dir, iface, "type") == "1";
}

bool is_up(const std::string &sys_net_dir, const std::string &iface)
{
    if (sysfs_value(sys_net_dir, iface, "operstate") == "up")
        return true;
    std::string flags = sysfs_value(sys_net_dir, iface, "flags");
    return !flags.empty() && (std::strtoul(flags.c_str(), nullptr, 0) & IFF_UP) != 0;
}

} // namespace

std::optional<std::vector<std::string>> ethernet_ifaces(const std::string &dev_file,
                                                       const std::string &sys_net_dir)
{
    unique_file in(std::fopen(dev_file.c_str(), "r"));
    if (!in)
        return std::nullopt;
    std::vector<std::string> eth_named, listed;
    read_lines(in.get(), [&](std::string_view line) {
        std::string text = trimmed(line);
        if (text.find("eth") != std::string::npos)
            eth_named.push_back(iface_name(text));
        else if (text.find(':') != std::string::npos)
            listed.push_back(trimmed(iface_name(text)));
        return true;
    });
    if (!eth_named.empty())
        return eth_named;
    std::vector<std::string> up, down;
    for (const auto &iface : listed)
        if (is_ethernet_card(sys_net_dir, iface))
            (is_up(sys_net_dir, iface) ? up : down).push_back(iface);
    up.insert(up.end(), down.begin(), down.end());
    return up;
}

std::optional<std::vector<std::string>> machine_ethernet_ifaces()
{
    return ethernet_ifaces(DEV_STATS_FILE, SYS_NET_DIR);
}

std::string ethernet_iface()
{
    auto found = machine_ethernet_ifaces();
    if (found && !found->empty())
        return found->front();
    g_print("No Ethernet interface found in %s, the plugin line names eth0 .\n", DEV_STATS_FILE);
    return "eth0";
}
