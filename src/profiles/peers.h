// Peer files: the path a profile name stands for and the user name of a
// peer file's user line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "peers_dir/name"; none when the name is not a single file name.
std::optional<std::string> peer_path(const std::string &profile);
// The user name a peer file's user line gives: between the first two double
// quotes, to the line end with one quote only, "ERROR!" without any.
std::string user_of_line(std::string_view line);
// The ten lines of a new peer file.
std::string new_peer_file(const std::string &user, const std::string &iface);
