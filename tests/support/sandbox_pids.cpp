// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/sandbox_pids.h"

#include <string>
#include <system_error>

// Goes through /proc once, keeps the numeric entries whose mount namespace link equals this
// process's own, and lets the caller's predicate choose among them.
std::vector<int> sandbox_pids(const std::function<bool(const std::filesystem::path &)> &matches)
{
    std::error_code ec;
    auto own_ns = std::filesystem::read_symlink("/proc/self/ns/mnt", ec);
    std::vector<int> ids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code gone;
        // A process may end during the scan; its failed read is skipped by the separate error
        // code, so an empty path is not taken for a match.
        if (std::filesystem::read_symlink(entry.path() / "ns/mnt", gone) != own_ns || gone)
            continue;
        if (matches(entry.path()))
            ids.push_back(std::stoi(name));
    }
    return ids;
}
