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

// Only the logs pppd writes for the dialer are followed: never a path the
// windows make up.
std::string check_log(const field_list &f)
{
    if (f.size() != 1)
        return "this request takes the log to follow";
    return f[0] == SYSTEM_LOG || f[0] == PPPD_LOG_FILE || f[0] == LEGACY_PPPD_LOG_FILE
               ? ""
               : "not a log pppd writes";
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

std::string check_save_form(const field_list &f)
{
    if (f.size() != 4)
        return "a save takes the profile, the user, the password and the interface";
    if (!is_profile_name(f[0]))
        return "not a profile name";
    if (!is_storable(f[1]) || !is_storable(f[2]))
        return "the user name or the password cannot be stored";
    if (!f[3].empty() && !is_plugin_iface(f[3]))
        return "not an interface name";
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
        (args.size() == 1 || (args.size() == 3 && !args[1].empty() && is_storable(args[1]) &&
                              is_digits(args[2]))))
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

helper_answer run_load(const field_list &f)
{
    loaded_profile p = load_peer(f[0]);
    return done({p.readable ? "1" : "", p.user ? "1" : "", p.user.value_or(""), p.password});
}

// "created" or "edited"; a failed save also names the file that could not
// be written and why, for the windows to tell.
helper_answer run_save(const field_list &f)
{
    form_saved saved = save_form(f[0], f[1], f[2], f[3]);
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

helper_answer run_list_ifaces(const field_list &)
{
    auto found = machine_ethernet_ifaces();
    if (!found) {
        g_print("Can't fopen %s .\nWill not work.\n", DEV_STATS_FILE);
        return refusal("the device statistics cannot be read");
    }
    return done(std::move(*found));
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

helper_answer run_watch(const field_list &f)
{
    std::vector<int> fds;
    std::string followed;
    int pid = start_tail(f[0], followed, fds);
    if (pid <= 0)
        return refusal("tail cannot be started");
    return done({std::to_string(pid), followed}, std::move(fds));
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
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(HELPER_SOCKET_FD, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return refusal("the windows' process id is unknown");
    int result = claim_pid_file(peer.pid);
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

struct request_rule {
    request_kind kind;
    std::string (*check)(const field_list &);
    helper_answer (*run)(const field_list &);
};
constexpr request_rule rules[] = {
    {request_kind::list_profiles, check_nothing, run_list},
    {request_kind::load_profile, check_profile, run_load},
    {request_kind::save_form, check_save_form, run_save},
    {request_kind::delete_profile, check_profile, run_delete},
    {request_kind::hang_up, check_profile, run_hang_up},
    {request_kind::connect, check_profile, run_connect},
    {request_kind::watch_log, check_log, run_watch},
    {request_kind::run_script, check_script, run_script},
    {request_kind::claim_pid_file, check_nothing, run_claim},
    {request_kind::shut_down, check_shut_down, run_shut_down},
    {request_kind::list_ifaces, check_nothing, run_list_ifaces},
    {request_kind::prepare_log, check_nothing, run_prepare_log},
};

// Requests that make no sense at this point of the session.
std::string check_order(request_kind)
{
    if (served.shut_down)
        return "the session has ended";
    return "";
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
    if (!why.empty())
        return refusal(why);
    return rule_of(request.kind)->run(request.fields);
}
