// Which network interface a new peer file's PPPoE plugin line names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

// Optional chooser of the interface; the main window has none, so it stays
// absent unless a window builder creates it.
extern GtkWidget *iface_combo;

// The interfaces the plugin line may name, best first, from a device
// statistics file and a sysfs network class directory: every "eth" line's
// interface when there is one, else the Ethernet-type cards that are neither
// loopback nor PPP, the up ones first. None when the file cannot be read.
std::optional<std::vector<std::string>> ethernet_ifaces(const std::string &dev_file,
                                                       const std::string &sys_net_dir);
