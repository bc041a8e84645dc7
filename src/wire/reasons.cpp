// SPDX-License-Identifier: GPL-2.0-or-later
// The words of the helper's refusals and of its reasons for a save that
// stopped at a file. They are marked for the "corvane" catalogue here, once;
// the windows show them through _().
#include "wire/messages.h"

#include <glib/gi18n.h>

// Turns the codes that travel on the socket into words for a reader. Both functions switch over an
// enum and hand back a literal marked with N_, which tags it for the catalogue but leaves it in
// the source language, so translation happens at the point of display. They differ in what lies
// outside the coded reasons: a refusal has one fixed text per code, while a save's reason may
// carry free words from the system, which pass through unaltered. Neither keeps any state.
const char *refusal_text(refusal why)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a new refusal code that has no text yet.
    switch (why) {
    case refusal::none:
    case refusal::count_:
        break;
    case refusal::malformed:
        return N_("malformed request");
    case refusal::bad_descriptors:
        return N_("a request brings the standard output and error, nothing else");
    case refusal::unknown_request:
        return N_("unknown request");
    case refusal::takes_no_fields:
        return N_("this request takes no fields");
    case refusal::takes_one_profile:
        return N_("this request takes one profile name");
    case refusal::not_profile_name:
        return N_("not a profile name");
    case refusal::save_fields:
        return N_("a save takes the profile, the user, the password, the interface and whether to "
                  "keep the stored password");
    case refusal::unstorable:
        return N_("the user name or the password cannot be stored");
    case refusal::not_iface:
        return N_("not an interface name");
    // Two paths end here: decoding a save whose last field is neither empty nor the keep word, and
    // checking one that asks to keep the stored password yet brings a new one.
    case refusal::keep_or_replace:
        return N_("the stored password is kept or replaced, not both");
    case refusal::script_fields:
        return N_("a script run takes the script, its arguments and the mode");
    case refusal::script_mode:
        return N_("the mode is wait or nowait");
    case refusal::not_dialer_script:
        return N_("not a script run the dialer makes");
    case refusal::unlisted:
        return N_("the peers directory cannot be listed");
    case refusal::log_unsafe:
        return N_("the log file cannot be made safe");
    case refusal::pppd_not_started:
        return N_("pppd could not be started");
    case refusal::windows_pid_unknown:
        return N_("the windows' process id is unknown");
    case refusal::session_ended:
        return N_("the session has ended");
    case refusal::another_dialer:
        return N_("another dialer is running");
    case refusal::pid_file_unwritable:
        return N_("the pid file cannot be written");
    case refusal::out_of_resources:
        return N_("the helper ran out of resources");
    case refusal::session_too_long:
        return N_("the session is longer than its pppd has run");
    }
    // Reached for none and count_, and for a number cast to refusal that matches no enumerator.
    return "";
}

std::string unsaved_text(const unsaved_reason &reason)
{
    // For a coded reason the words member is ignored. A reason built from unsaved::edit_unchanged
    // gives the text below, while one built from "Permission denied" has the code system_words and
    // gives back exactly that.
    switch (reason.code) {
    case unsaved::not_regular_file:
        return N_("it is not a regular file");
    case unsaved::edit_unchanged:
        return N_("the edit left it unchanged");
    case unsaved::names_no_profile:
        return N_("it names no profile file");
    case unsaved::system_words:
    case unsaved::count_:
        break;
    }
    return reason.words;
}
