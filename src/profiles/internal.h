// Pieces shared by the files of this folder (and by its tests): the secrets
// line rules, the sed edits, peer file paths, the text choosers, the
// interface rule and the secrets rewrite.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

// How the dialer cuts, matches and writes the lines of pppd's PAP/CHAP
// secrets files. Shared by the password lookup and the secrets rewrite.

// Text between the line's first and second double quote; none when the line
// has fewer than two.
std::optional<std::string_view> client_field(std::string_view line);
// Text between the third and fourth double quote, or from the third one to the
// end of the line (line end included) when there is no fourth.
std::optional<std::string_view> secret_field(std::string_view line);
// Empty lines (fewer than two bytes with the line end) carry nothing.
bool is_blank_secrets_line(std::string_view line);
bool line_matches_user(std::string_view line, std::string_view user);
// The one line the dialer writes: user, any server, password.
std::string user_secrets_line(const std::string &user, const std::string &password);

// The two sed expressions the dialer runs on pppd's files. A user name enters
// them only as literal text, so no name can change what the edit does.

// Text that a basic regular expression delimited by '/' matches literally.
std::string sed_regex_literal(std::string_view text);
// Text that the replacement of an s command delimited by '/' inserts literally.
std::string sed_replacement_literal(std::string_view text);

// Puts the name, quoted, in place of the quoted part of each "user" option
// line of a peer file.
std::string user_line_edit(std::string_view user);
// Deletes each secrets line whose client field is the name; none when no
// client field can hold the name (a double quote or a line end in it).
std::optional<std::string> client_lines_deletion(std::string_view user);

// Runs /bin/sed with these arguments and waits for it. It reads the files as
// bytes, as the dialer's own line rules do, whatever the user's locale.
void run_sed(std::vector<std::string> args);

// Peer files: the path a profile name stands for and the user name of a
// peer file's user line.

// "peers_dir/name"; none when the name is not a single file name.
std::optional<std::string> peer_path(const std::string &profile);
// The user name a peer file's user line gives: between the first two double
// quotes, to the line end with one quote only, "ERROR!" without any.
std::string user_of_line(std::string_view line);
// The words of a peer file as pppd's option reader splits them (comments
// dropped, quotes and backslashes taken away); none when it cannot be read.
std::vector<std::string> peer_words(const std::string &path);
// The ten lines of a new peer file.
std::string new_peer_file(const std::string &user, const std::string &iface);

// Text choosers (combo boxes over a list of texts, with or without an
// entry) as the profile and interface choosers use them; chooser_text is in
// profiles.h.

void chooser_append(GtkWidget *chooser, const std::string &text);
void chooser_remove(GtkWidget *chooser, int row);

// Which network interface a new peer file's PPPoE plugin line names.

// Optional chooser of the interface; the main window has none, so it stays
// absent unless a window builder creates it.
extern GtkWidget *iface_combo;

// The interfaces the plugin line may name, best first, from a device
// statistics file and a sysfs network class directory: every "eth" line's
// interface when there is one, else the Ethernet-type cards that are neither
// loopback nor PPP, the up ones first. None when the file cannot be read.
std::optional<std::vector<std::string>> ethernet_ifaces(const std::string &dev_file,
                                                       const std::string &sys_net_dir);

// Secrets files: the name of the copy written beside a secrets file, and
// which form values can be stored in one.

// The template (for mkostemp) of the name under which the new file is
// written beside the target before it is renamed.
std::string secrets_temp_template(const std::string &target);
// False for text holding a double quote, a backslash or a control character,
// which pppd would read as more than the one quoted word.
bool is_storable(const std::string &text);
