// SPDX-License-Identifier: GPL-2.0-or-later
// Profiles and secrets, as the form meets them: the profile chooser, the
// user and password fields and the save of a changed form. The peer and
// secrets files themselves are root's, read and written by the helper.
#pragma once

#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "wire/wire.h"

// For what the user asks of a name (connect, delete): a name that breaks the
// profile name rule gets one diagnostic line, prefixed by who, and a dialog
// that says which characters a profile name may hold. True when the name
// was refused.
bool refuse_profile_name(const std::string &name, const char *who);

// ---- peer profiles ----
// The entry's text for a chooser with an entry, else the active row's text
// (empty when no row is active).
std::string chooser_text(GtkWidget *chooser);
void list_profiles(GtkWidget *chooser);
void on_profile_changed(GtkComboBox *chooser, gpointer data);
void load_active_pro(GtkWidget *chooser);
void on_del_clicked(GtkWidget *button, gpointer data);
void fill_iface_combo();

// Shown in the password entry in place of a stored password, which never
// leaves the helper. Its characters are ones no stored password may hold, so
// it never stands for a password the user typed: a save that finds it
// untouched keeps the stored password.
inline constexpr const char *PASSWORD_PLACEHOLDER = "\x01\x01\x01\x01\x01\x01\x01\x01";

// ---- the form's save ----
// 1 when it saved, 0 when the form matched the stored values, -1 when the
// profile name breaks the rule, the form holds a value that cannot be
// stored safely or the helper refused the save (the caller must not dial).
int save_pro_changed(const std::string &profile);
