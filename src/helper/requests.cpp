// SPDX-License-Identifier: GPL-2.0-or-later
// What the windows may ask of the helper: each request names its checks and
// its work, and anything not in this table is refused. Every field is
// checked here, on the root side, whatever the windows checked before.
#include "helper/helper.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

namespace {

// What the helper did for this windows process so far.
struct session {
    bool shut_down = false;
};
session served;

using field_list = std::vector<std::string>;

helper_answer done(field_list fields = {}, std::vector<int> fds = {})
{
    return {reply_status::done, std::move(fields), std::move(fds)};
}

// The windows process on the other end, as the kernel says.
pid_t windows_pid()
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(HELPER_SOCKET_FD, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return -1;
    return peer.pid;
}

bool is_digits(std::string_view text)
{
    return !text.empty() && text.size() <= 12 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ---- checks: an empty text passes, anything else is the refusal ----

std::string check_nothing(const field_list &f)
{
    return f.empty() ? "" : "this request takes no fields";
}

std::string check_profile(const field_list &f)
{
    if (f.size() != 1)
        return "this request takes one profile name";
    return is_profile_name(f[0]) ? "" : "not a profile name";
}

// An interface the plugin line may name: one the interface rule finds now.
bool is_plugin_iface(const std::string &iface)
{
    auto found = machine_ethernet_ifaces();
    return found && std::find(found->begin(), found->end(), iface) != found->end();
}

// The end of a session may name no profile: then nothing is hung up.
std::string check_shut_down(const field_list &f)
{
    return f.empty() ? "" : check_profile(f);
}

// The password field is empty when the stored password is to be kept.
std::string check_save_form(const field_list &f)
{
    if (f.size() != 5)
        return "a save takes the profile, the user, the password, the interface and whether to "
               "keep the stored password";
    if (!is_profile_name(f[0]))
        return "not a profile name";
    if (!is_storable_user(f[1]) || !is_storable_password(f[2]))
        return "the user name or the password cannot be stored";
    if (!f[3].empty() && !is_plugin_iface(f[3]))
        return "not an interface name";
    if (f[4] != "" && (f[4] != "keep" || !f[2].empty()))
        return "the stored password is kept or replaced, not both";
    return "";
}

// The helper scripts and the only arguments each may get.
std::string check_script(const field_list &f)
{
    if (f.size() < 2)
        return "a script run takes the script, its arguments and the mode";
    const std::string &mode = f.back();
    if (mode != "wait" && mode != "nowait")
        return "the mode is wait or nowait";
    field_list args(f.begin(), f.end() - 1);
    if (args.size() == 2 && args[0] == "share" && (args[1] == "on" || args[1] == "off"))
        return "";
    if (args.size() == 3 && args[0] == "defroute" && args[1] == "gw" && is_gateway_text(args[2]))
        return "";
    // With no user known, the counting script is run without arguments.
    if (args[0] == "pppoecount.sh" && mode == "nowait" &&
        (args.size() == 1 || (args.size() == 3 && is_count_name(args[1]) && is_digits(args[2]))))
        return "";
    return "not a script run the dialer makes";
}

// ---- work ----

helper_answer run_list(const field_list &)
{
    auto names = list_profile_names();
    if (!names)
        return refusal("the peers directory cannot be listed");
    return done(std::move(*names));
}

// Whether a password is stored is told, never the password: it stays on
// this side.
helper_answer run_load(const field_list &f)
{
    loaded_profile p = load_peer(f[0]);
    return done({p.readable ? "1" : "", p.user ? "1" : "", p.user.value_or(""),
                 p.password_stored ? "1" : ""});
}

// "created" or "edited"; a failed save also names the file that could not
// be written and why, for the windows to tell.
helper_answer run_save(const field_list &f)
{
    form_saved saved = save_form(f[0], f[1], f[2], f[3], f[4] == "keep");
    if (!saved.failure.ok())
        return done({"failed", saved.failure.path, saved.failure.reason});
    return done({saved.outcome});
}

helper_answer run_delete(const field_list &f)
{
    delete_peer(f[0]);
    return done();
}

helper_answer run_hang_up(const field_list &f)
{
    hang_up(f[0]);
    return done();
}

helper_answer run_prepare_log(const field_list &)
{
    if (!prepare_log_file())
        return refusal("the log file cannot be made safe");
    return done();
}

// The log this profile's pppd writes to is marked before pppd is spawned,
// and followed from the mark: every line of this pppd is read, none of the
// pppd hung up before it.
helper_answer run_connect(const field_list &f)
{
    // New peer files name this log; pppd appends to it and tail follows it.
    if (!prepare_log_file())
        return refusal("the log file cannot be made safe");
    // pppd opens every log its peer file names, the old one in /tmp as well,
    // where anyone may plant something first. Any other a peer names is left
    // as it stands: it is followed only while it is root's alone.
    std::vector<std::string> logfiles = peer_logfiles(f[0]);
    if (std::find(logfiles.begin(), logfiles.end(), LEGACY_PPPD_LOG_FILE) != logfiles.end() &&
        !prepare_legacy_log_file())
        return refusal("the log file cannot be made safe");
    log_source source = pppd_log_source(f[0]);
    // What the pppd hung up here logs lies before the mark.
    end_previous_pppd(f[0]);
    log_mark mark = mark_log_end(source);
    std::vector<int> fds;
    std::string error;
    int pid = start_pppd(f[0], fds, error);
    if (pid <= 0)
        return refusal(error);
    std::vector<int> follower_fds;
    std::string followed;
    int follower = start_follower(mark, followed, follower_fds);
    fds.insert(fds.end(), follower_fds.begin(), follower_fds.end());
    return done({std::to_string(pid), std::to_string(follower > 0 ? follower : 0), followed,
                 log_kind_name(source.kind)},
                std::move(fds));
}

helper_answer run_script(const field_list &f)
{
    field_list args(f.begin(), f.end() - 1);
    return done({std::to_string(run_helper_script(args, f.back() == "wait" ? 0 : 1))});
}

// The pid file names the windows process: the dialer the user sees. Its id
// comes from the kernel, never from the request.
helper_answer run_claim(const field_list &)
{
    pid_t windows = windows_pid();
    if (windows <= 0)
        return refusal("the windows' process id is unknown");
    int result = claim_pid_file(windows);
    if (result > 0)
        return refusal(std::to_string(result));
    return done({result < 0 ? "running" : ""});
}

helper_answer run_shut_down(const field_list &f)
{
    served.shut_down = true;
    exit_clean_up(f.empty() ? std::string() : f[0]);
    return done();
}

// Whether a request changes the machine (writes a file, runs pppd, poff or
// a script, counts a session): only the one session that holds the
// single-instance claim may ask that.
enum class effect { reads, changes };

struct request_rule {
    request_kind kind;
    effect does;
    std::string (*check)(const field_list &);
    helper_answer (*run)(const field_list &);
};
constexpr request_rule rules[] = {
    {request_kind::list_profiles, effect::reads, check_nothing, run_list},
    {request_kind::load_profile, effect::reads, check_profile, run_load},
    {request_kind::save_form, effect::changes, check_save_form, run_save},
    {request_kind::delete_profile, effect::changes, check_profile, run_delete},
    {request_kind::hang_up, effect::changes, check_profile, run_hang_up},
    {request_kind::connect, effect::changes, check_profile, run_connect},
    {request_kind::run_script, effect::changes, check_script, run_script},
    {request_kind::claim_pid_file, effect::reads, check_nothing, run_claim},
    {request_kind::shut_down, effect::reads, check_shut_down, run_shut_down},
    {request_kind::prepare_log, effect::changes, check_nothing, run_prepare_log},
};

// Requests that make no sense at this point of the session.
std::string check_order(request_kind)
{
    if (served.shut_down)
        return "the session has ended";
    return "";
}

// A session that changes anything holds the claim: it takes it now when no
// other dialer holds it (a start keyword acts before the windows ask for
// it), and is refused while another one does.
std::string check_claim(effect does)
{
    if (does == effect::reads || holds_pid_file())
        return "";
    pid_t windows = windows_pid();
    if (windows <= 0)
        return "the windows' process id is unknown";
    int result = claim_pid_file(windows);
    if (result < 0)
        return "another dialer is running";
    return result == 0 ? "" : "the pid file cannot be written";
}

// The rule for a request's kind; none for a kind not in the table.
const request_rule *rule_of(std::uint8_t kind)
{
    for (const request_rule &rule : rules)
        if (static_cast<std::uint8_t>(rule.kind) == kind)
            return &rule;
    return nullptr;
}

} // namespace

helper_answer refusal(const std::string &why)
{
    return {reply_status::refused, {why}, {}};
}

std::string check_request(const message &request)
{
    const request_rule *rule = rule_of(request.kind);
    if (rule == nullptr)
        return "unknown request";
    std::string why = check_order(rule->kind);
    return why.empty() ? rule->check(request.fields) : why;
}

helper_answer serve_request(const message &request)
{
    std::string why = check_request(request);
    if (why.empty())
        why = check_claim(rule_of(request.kind)->does);
    if (!why.empty())
        return refusal(why);
    return rule_of(request.kind)->run(request.fields);
}
