// SPDX-License-Identifier: GPL-2.0-or-later
// What the windows may ask of the helper: each request names its checks and
// its work, and anything not in this table is refused. Every request is
// decoded into its type and every field checked here, on the root side,
// whatever the windows checked before.
#include "helper/helper.h"
#include "helper/session.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include <unistd.h>

#include <glib.h>

namespace {

template <class Reply>
helper_answer done(const Reply &reply, std::vector<int> fds = {})
{
    return {encode(reply), std::move(fds)};
}

// ---- work ----

helper_answer run_list(const list_profiles_request &)
{
    auto names = list_profile_names();
    if (!names)
        return refused(refusal::unlisted);
    return done(list_profiles_reply{std::move(*names)});
}

// Whether a password is stored is told, never the password: it stays on
// this side.
load_profile_reply loaded_reply(const std::string &profile)
{
    loaded_profile p = load_peer(profile);
    return {p.readable, p.user, p.password_stored};
}

helper_answer run_load(const load_profile_request &r)
{
    return done(loaded_reply(r.profile));
}

// A failed save also names the file that could not be written and why, for
// the windows to tell. A save that wrote reads the profile back, as a load
// would, for the form to show what is stored now.
helper_answer run_save(const save_form_request &r)
{
    form_saved saved = save_form(r.profile, r.user, r.password, r.iface, r.keep);
    if (!saved.failure.ok())
        return done(save_form_reply{save_outcome::failed, saved.failure.path, saved.failure.reason, {}});
    return done(save_form_reply{saved.outcome, {}, {}, loaded_reply(r.profile)});
}

helper_answer run_delete(const delete_profile_request &r)
{
    delete_peer(r.profile);
    return done(done_reply{});
}

helper_answer run_hang_up(const hang_up_request &r)
{
    hang_up(r.profile);
    return done(done_reply{});
}

helper_answer run_prepare_log(const prepare_log_request &)
{
    this_session().log_prepared = prepare_log_file();
    if (!this_session().log_prepared)
        return refused(refusal::log_unsafe);
    return done(done_reply{});
}

// pppd's log made root's alone for this connect: by the windows' request
// ahead of it (before anything is saved or hung up), or here. Once made so,
// its directory is root's alone: nothing but root changes it meanwhile.
bool log_ready_for_connect()
{
    bool prepared = std::exchange(this_session().log_prepared, false);
    return prepared || prepare_log_file();
}

// The log this profile's pppd writes to is marked before pppd is spawned,
// and followed from the mark: every line of this pppd is read, none of the
// pppd hung up before it.
helper_answer run_connect(const connect_request &r)
{
    // New peer files name this log; pppd appends to it and tail follows it.
    if (!log_ready_for_connect())
        return refused(refusal::log_unsafe);
    // pppd opens every log its peer file names, the old one in /tmp as well,
    // where anyone may plant something first. Any other a peer names is left
    // as it stands: it is followed only while it is root's alone.
    std::vector<std::string> logfiles = peer_logfiles(r.profile);
    if (std::find(logfiles.begin(), logfiles.end(), LEGACY_PPPD_LOG_FILE) != logfiles.end() &&
        !prepare_legacy_log_file())
        return refused(refusal::log_unsafe);
    log_source source = pppd_log_source(r.profile);
    // What the pppds hung up here and before logs lies before the mark.
    end_previous_pppd();
    wait_hung_up_pppd(r.profile);
    log_mark mark = mark_log_end(source);
    std::vector<int> fds;
    std::string error;
    int pid = start_pppd(r.profile, source.pppd_options, fds, error);
    if (pid <= 0)
        return refused(refusal::pppd_not_started, error);
    std::vector<int> follower_fds;
    std::string followed;
    int follower = start_follower(mark, followed, follower_fds);
    fds.insert(fds.end(), follower_fds.begin(), follower_fds.end());
    return done(connect_reply{pid, follower > 0 ? follower : 0, followed, source.kind}, std::move(fds));
}

// The count log gets no more seconds than this helper's own pppds have run:
// a longer figure is cut to that. False when none of ours has run.
bool bound_count(script_run &run)
{
    count_run *count = std::get_if<count_run>(&run);
    if (count == nullptr || !count->session)
        return true;
    std::optional<std::uint64_t> seconds = count_session(count->session->seconds);
    if (!seconds)
        return false;
    count->session->seconds = *seconds;
    return true;
}

helper_answer run_script(const script_request &r)
{
    script_run run = r.run;
    if (!bound_count(run))
        return refused(refusal::session_too_long);
    run_mode mode = r.wait ? run_mode::wait : run_mode::start;
    return done(script_reply{run_helper_script(script_words(run), mode).answer()});
}

// The pid file names the windows process: the dialer the user sees. Its id
// comes from the kernel, never from the request.
helper_answer run_claim(const claim_pid_file_request &)
{
    int error = 0;
    refusal why = claim_pid_file(error);
    if (why == refusal::none || why == refusal::another_dialer)
        return done(claim_pid_file_reply{why == refusal::another_dialer});
    return refused(why, why == refusal::pid_file_unwritable ? std::to_string(error) : "");
}

helper_answer run_shut_down(const shut_down_request &r)
{
    this_session().shut_down = true;
    exit_clean_up(r.profile.value_or(""));
    return done(done_reply{});
}

// The request of the message's kind, decoded and checked by its own rules.
template <class Request>
refusal check_as(const message &m)
{
    Request request;
    refusal why = decode(m, request);
    return why != refusal::none ? why : check(request);
}

// Called only on a message check_as has passed.
template <class Request, helper_answer (*run)(const Request &)>
helper_answer run_as(const message &m)
{
    Request request;
    decode(m, request);
    return run(request);
}

// Whether a request changes the machine (writes a file, runs pppd, poff or
// a script, counts a session): only the one session that holds the
// single-instance claim may ask that.
enum class effect { reads, changes };

struct request_rule {
    request_kind kind;
    effect does;
    refusal (*check)(const message &);
    helper_answer (*run)(const message &);
};

template <class Request, helper_answer (*run)(const Request &)>
constexpr request_rule rule(effect does)
{
    return {Request::kind, does, check_as<Request>, run_as<Request, run>};
}

constexpr request_rule rules[] = {
    rule<list_profiles_request, run_list>(effect::reads),
    rule<load_profile_request, run_load>(effect::reads),
    rule<save_form_request, run_save>(effect::changes),
    rule<delete_profile_request, run_delete>(effect::changes),
    rule<hang_up_request, run_hang_up>(effect::changes),
    rule<connect_request, run_connect>(effect::changes),
    rule<script_request, run_script>(effect::changes),
    rule<claim_pid_file_request, run_claim>(effect::reads),
    rule<shut_down_request, run_shut_down>(effect::reads),
    rule<prepare_log_request, run_prepare_log>(effect::changes),
};

// One row per kind of the list of request kinds, in its order.
constexpr bool rules_follow_the_kinds()
{
    if (std::size(rules) != std::size(all_request_kinds))
        return false;
    for (std::size_t i = 0; i < std::size(rules); ++i)
        if (rules[i].kind != all_request_kinds[i])
            return false;
    return true;
}
static_assert(rules_follow_the_kinds(), "rules[] has one row per request kind, in the list's order");

// Requests that make no sense at this point of the session.
refusal check_order(request_kind)
{
    return this_session().shut_down ? refusal::session_ended : refusal::none;
}

// A session that changes anything holds the claim: it takes it now when no
// other dialer holds it (a start keyword acts before the windows ask for
// it), is refused while another one does, and once the claim is gone.
refusal check_claim(effect does)
{
    int error = 0;
    return does == effect::reads ? refusal::none : claim_pid_file(error);
}

// The rule for a request's kind; none for a kind not in the table.
const request_rule *rule_of(std::uint8_t kind)
{
    for (const request_rule &r : rules)
        if (static_cast<std::uint8_t>(r.kind) == kind)
            return &r;
    return nullptr;
}

} // namespace

helper_answer refused(refusal why, std::string detail)
{
    return {encode(refused_reply{why, std::move(detail)}), {}};
}

refusal check_request(const message &request)
{
    const request_rule *r = rule_of(request.kind);
    if (r == nullptr)
        return refusal::unknown_request;
    refusal why = check_order(r->kind);
    return why != refusal::none ? why : r->check(request);
}

helper_answer serve_request(const message &request)
{
    refusal why = check_request(request);
    if (why == refusal::none)
        why = check_claim(rule_of(request.kind)->does);
    if (why != refusal::none)
        return refused(why);
    return rule_of(request.kind)->run(request);
}
