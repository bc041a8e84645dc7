// SPDX-License-Identifier: GPL-2.0-or-later
// The dial attempt: what pppd said went wrong, and how the end of a link is
// told to the user (a failure with its reason, or the quiet end of a
// hang-up the user asked for).
#include "connection/connection.h"
#include "connection/state.h"

#include <cstring>
#include <string>

#include <glib/gi18n-lib.h>

#include "common/common.h"
#include "corvane_paths.h"

dial_attempt attempt;
bool failure_dialog_up = false;

namespace {

// pppd's and its PPPoE plugin's messages that say why a link did not come
// up or went down. A weak one only says that the line dropped, which pppd
// also logs after a cause it named just before (the server's terminate
// request, say): it is the reason only when nothing better was said.
struct cause_phrase {
    const char *phrase;
    bool weak;
};
constexpr cause_phrase cause_phrases[] = {
    {"authentication failed", false},   // PAP, CHAP, MS-CHAP, EAP
    {"Authentication failed", false},
    {"Remote message:", false},         // the server's own words about a login
    {"Modem hangup", true},
    {"kernel support for PPP", false},
    {"lacks PPP kernel support", false},
    {"Timeout waiting for PAD", false}, // no access concentrator answers
    {"PADO: ", false},
    {"PADS: ", false},
    {"PPPoE discovery socket", false},
    {"LCP terminated by peer", false},
    {"No response to", false},          // echo requests: the line is dead
    {"Serial link appears to be disconnected", false},
    {"Terminating on signal", false},
    {"refused", false},
    {"required to authenticate itself", false},
    {"Couldn't", false},
};

// The phrase a message names, if any.
const cause_phrase *phrase_in(std::string_view message)
{
    for (const auto &c : cause_phrases)
        if (message.find(c.phrase) != std::string_view::npos)
            return &c;
    return nullptr;
}

// pppd's errors on its standard error start with its program name, as it
// was called: the dialer calls it by its full path.
std::string_view without_program(std::string_view message)
{
    for (std::string_view prefix : {std::string_view(PPPD_PROGRAM), std::string_view("pppd")}) {
        if (message.starts_with(prefix) && message.substr(prefix.size()).starts_with(": "))
            return message.substr(prefix.size() + 2);
    }
    return message;
}

// pppd's lines stay below its log line limit; anything longer is cut for
// the dialog, and so is a message of more lines than pppd ever writes at
// once: what reaches the dialog is bounded, whatever a server sends.
constexpr size_t REASON_MAX = 1024;
constexpr size_t MESSAGE_LINES_MAX = 32;

// One line of pppd's message, whole: the fix pppd names is often in its
// later sentences ("try `/sbin/modprobe -v ppp'").
std::string whole_line(std::string_view message)
{
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.remove_suffix(1);
    // A server's message may come in any character set: the dialog shows
    // UTF-8 only.
    unique_gchar valid(g_utf8_make_valid(message.data(), static_cast<gssize>(message.size())));
    std::string text = valid.get();
    if (g_utf8_strlen(text.c_str(), -1) <= static_cast<glong>(REASON_MAX))
        return text;
    const gchar *cut = g_utf8_offset_to_pointer(text.c_str(), REASON_MAX);
    return text.substr(0, static_cast<size_t>(cut - text.c_str())) + "...";
}

// The phrases of a refused login: pppd's own ("PAP authentication
// failed") and a server's end that gives it as its reason ("LCP terminated
// by peer (Authentication failed)").
bool names_refused_login(std::string_view message)
{
    return message.find("authentication failed") != std::string_view::npos ||
           message.find("Authentication failed") != std::string_view::npos;
}

// The status, and in the tooltip below it the cause pppd named.
void show_status_with_cause(const char *text)
{
    link_hooks.status(text, attempt.reason.c_str());
}

void show_failure_status()
{
    link_hooks.link_down();
    show_status_with_cause(_("Connection failed..."));
}

// A pppd with persist dials again by itself when a link that was up drops,
// and ends only when it gives up (maxfail) or has no persist: the drop is a
// failure once that pppd is gone. A first dial that fails is told at once:
// the user is waiting for it, and a wrong password stays wrong however
// often pppd tries.
bool pppd_dials_again()
{
    if (attempt.hangup_asked || attempt.pppd_gone)
        return false;
    if (attempt.phase != attempt_phase::online && attempt.phase != attempt_phase::redialling)
        return false;
    return !pppd_call_pids(attempt.profile).empty();
}

void show_redial()
{
    if (attempt.phase != attempt_phase::redialling)
        g_print("The link of %s has dropped, its pppd runs on: %s .\n", attempt.profile.c_str(),
                attempt.reason.empty() ? "pppd named no cause" : attempt.reason.c_str());
    attempt.phase = attempt_phase::redialling;
    link_hooks.link_down();
    show_status_with_cause(_("Reconnecting..."));
    watch_pppd_end();
}

// A first dial whose login the server refused: with persist pppd would
// dial again and again with the same wrong password, and many ISPs lock an
// account that does so. Once the status has told the user, its pppd is
// ended, before the dialog waits for the user's answer: no further round
// runs meanwhile. A link that was up and is refused while pppd dials it
// again is the ISP's passing fault, and pppd dials on (pppd_dials_again).
gboolean end_refused_pppd(gpointer number)
{
    if (GPOINTER_TO_UINT(number) == attempt.number && !attempt.pppd_gone)
        end_attempt_pppd(attempt.profile);
    return G_SOURCE_REMOVE;
}

// From here on pppd's lines neither move the status nor name another
// cause: what pppd says of its end ("Terminating on signal 15") is the
// dialer's own doing. The hang-up runs as soon as the dialog is up, inside
// its loop: the dialog does not wait for poff.
void end_refused_dial()
{
    g_print("The login of %s was refused at its first dial, its pppd is ended .\n",
            attempt.profile.c_str());
    attempt.refused_ended = true;
    g_idle_add(end_refused_pppd, GUINT_TO_POINTER(attempt.number));
}

void show_failure_dialog()
{
    failure_dialog_up = true;
    link_hooks.link_failed(_("Connection failed..."), attempt.reason.c_str());
    failure_dialog_up = false;
}

} // namespace

void begin_attempt(const std::string &profile)
{
    attempt = dial_attempt{};
    static unsigned attempts = 0;
    attempt.number = ++attempts;
    attempt.profile = profile;
    attempt.phase = attempt_phase::dialling;
}

void note_hangup_asked()
{
    if (attempt.phase != attempt_phase::none)
        attempt.hangup_asked = true;
}

std::vector<std::string_view> failure_cause_phrases()
{
    std::vector<std::string_view> phrases;
    for (const auto &c : cause_phrases)
        phrases.emplace_back(c.phrase);
    return phrases;
}

std::string cause_of(std::string_view message)
{
    message = without_program(message);
    return phrase_in(message) ? whole_line(message) : std::string();
}

void note_pppd_message(std::string_view message, bool from_stderr)
{
    if (attempt.refused_ended)
        return;
    // pppd writes only errors on its standard error, and ends at the first:
    // its first line there is the cause, and every line after it continues
    // that message ("You need to create the /dev/ppp device node by" /
    // "executing the following command as root:" / "mknod /dev/ppp c 108
    // 0"). Nothing pppd logs meanwhile is the cause in its place: its log
    // line "Couldn't open the /dev/ppp device" may well be read after it.
    if (from_stderr) {
        std::string line = whole_line(attempt.took_stderr ? message : without_program(message));
        if (!attempt.took_stderr)
            attempt.reason = line;
        else if (attempt.stderr_lines < MESSAGE_LINES_MAX)
            attempt.reason += "\n" + line;
        attempt.took_stderr = true;
        ++attempt.stderr_lines;
        return;
    }
    if (names_refused_login(message))
        attempt.login_refused = true;
    if (attempt.took_stderr)
        return;
    const cause_phrase *phrase = phrase_in(without_program(message));
    if (phrase && phrase->weak && !attempt.reason.empty())
        return;
    std::string cause = cause_of(message);
    if (!cause.empty())
        attempt.reason = cause;
}

void show_progress(const char *text)
{
    // pppd's lines read after its end tell of steps that went nowhere, and
    // so do those of a pppd the dialer is ending.
    if ((attempt.pppd_gone && attempt.phase == attempt_phase::ended) || attempt.refused_ended)
        return;
    if (pppd_redials())
        show_status_with_cause(_("Reconnecting..."));
    else
        link_hooks.status(text, "");
}

bool pppd_redials()
{
    return attempt.phase == attempt_phase::redialling;
}

void forget_cause()
{
    attempt.reason.clear();
    attempt.login_refused = false;
}

void attempt_online()
{
    attempt.phase = attempt_phase::online;
    attempt.reason.clear();
}

bool report_link_end()
{
    if (pppd_dials_again()) {
        show_redial();
        return true;
    }
    bool first_end = attempt.phase != attempt_phase::ended;
    bool first_dial = attempt.phase == attempt_phase::dialling;
    attempt.phase = attempt_phase::ended;
    // The pppd the dialer ended itself tells of its end as well: the
    // failure has been told.
    if (attempt.refused_ended && !first_end)
        return !failure_dialog_up;
    if (attempt.hangup_asked) {
        if (first_end)
            g_print("The link of %s was hung up .\n", attempt.profile.c_str());
        link_hooks.link_down();
        link_hooks.status(_("Disconnected."), "");
        return true;
    }
    if (first_end)
        g_print("The link of %s has failed: %s .\n", attempt.profile.c_str(),
                attempt.reason.empty() ? "pppd named no cause" : attempt.reason.c_str());
    show_failure_status();
    if (first_end && first_dial && attempt.login_refused && !attempt.pppd_gone)
        end_refused_dial();
    // A dialog already open says it all, and so did the one for a pppd that
    // is gone: its lines read later tell of the same end.
    if (failure_dialog_up || (attempt.pppd_gone && !first_end))
        return false;
    show_failure_dialog();
    return true;
}

void report_spawn_failure(const std::string &error)
{
    attempt.reason = error;
    attempt.pppd_gone = true;
    report_link_end();
}
