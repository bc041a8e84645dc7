// SPDX-License-Identifier: GPL-2.0-or-later
// Profiles and secrets, as the form meets them: the profiles stored, the
// values loaded from one, and the save of a changed form. The peer and
// secrets files themselves are root's, read and written by the helper; the
// form's widgets are the user interface's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "wire/messages.h"

// ---- the form, as the windows hand it over ----
// What the user typed, read once by the handler that acts on it and handed
// down: this code never reads the form itself.
struct form_values {
    std::string profile;    // the profile chooser's text
    std::string user;       // the user name as typed
    std::string password;   // the password as typed (or the placeholder)
    // The interface a new peer file's plugin line names; empty for the
    // helper's own rule.
    std::string iface;
};
// What the form shows of a stored profile: its user name, and the
// placeholder when a password is stored.
struct shown_values {
    std::string user;
    std::string password;
};
// How the windows tell the user what this code refused; set once at
// start-up.
struct form_view {
    void (*tell)(const char *text);   // a message for the user, with OK alone
};
extern form_view form_hooks;

// ---- the values last loaded or saved ----
// What the form was last loaded with or saved as: a connect saves only a
// form that differs from them, the hang-up and the exit name the profile,
// and the count names the user. The text fields are owned copies; an empty
// username/passwd also stands for "not loaded yet". Only this code changes
// them.
struct stored_values {
    std::string adslname = "dsl-provider";   // the active profile
    std::string username;
    std::string passwd;     // the placeholder when a password is stored
};
const stored_values &last_stored();

// For what the user asks of a name (connect, delete): a name that breaks the
// profile name rule gets one diagnostic line, prefixed by who, and a message
// that says which characters a profile name may hold. True when the name
// was refused.
bool refuse_profile_name(const std::string &name, const char *who);

// ---- peer profiles ----
// The profiles of the peers directory, as the helper lists them; the dialer
// ends (status 1) when the directory cannot be listed.
std::vector<std::string> stored_profiles();
// Takes a profile's stored values into ppp_conf, for the form to show: the
// user name, the placeholder when a password is stored, and the profile as
// the active one when its file can be read. A name that breaks the rule is
// not read, leaves both values empty and answers false.
bool read_profile(const std::string &profile);
// The same for a profile the helper has read already (after a save).
void take_loaded(const std::string &profile, const load_profile_reply &found);
// What the form is to show of the profile taken last, with the line that
// says it was loaded.
shown_values shown_loaded();
void remove_stored_profile(const std::string &profile);
// A profile loaded for the form: read_profile, then what the form is to show
// (a line says so when the name was one). Nothing when the name breaks the
// rule, in which case the form shows two empty values.
shown_values load_stored(const std::string &profile);

// Shown in the password entry in place of a stored password, which never
// leaves the helper. Its characters are ones no stored password may hold, so
// it never stands for a password the user typed: a save that finds it
// untouched keeps the stored password.
inline constexpr const char *PASSWORD_PLACEHOLDER = "\x01\x01\x01\x01\x01\x01\x01\x01";

// ---- the form's save ----
// What a save answers, for the windows to show.
struct form_save {
    // 1 when it saved, 0 when the form matched the stored values, -1 when
    // the profile name breaks the rule, the form holds a value that cannot
    // be stored safely or the helper refused the save (the caller must not
    // dial).
    int result = 0;
    bool created = false;   // a new profile: the chooser gains its row
    // After a save: the profile as loaded again, for the form to show.
    std::optional<shown_values> shown;
};
form_save save_form_values(const form_values &form);
// The answer of a save refused, or of a connect refused before its save.
inline form_save refused_save()
{
    form_save answer;
    answer.result = -1;
    return answer;
}
