// SPDX-License-Identifier: GPL-2.0-or-later
// The processes of this sandbox, found through /proc. No toolkit and no test
// framework: the whole-program benchmark scans with it too.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

// Ids of the processes that share this process's mount namespace (other
// sandboxes on the machine have their own) and whose /proc entry, such as
// /proc/1234, MATCHES accepts.
std::vector<int> sandbox_pids(const std::function<bool(const std::filesystem::path &)> &matches);
