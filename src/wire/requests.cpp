// SPDX-License-Identifier: GPL-2.0-or-later
// Each request's fields in order, and what each field may hold. A profile
// name becomes a file name under the peers directory, pppd's "call"
// argument and poff's argument; user names and passwords become quoted
// words of pppd's files.
#include "wire/messages.h"

#include "common/common.h"

#include <algorithm>

namespace {

// Carries each request across the socket as a kind byte and a list of strings, and judges it on
// arrival. The sender calls encode; the receiver picks the decode overload by the message's kind,
// then passes the filled request to check. Decode settles the shape, meaning the field count and
// the keep word, and check settles whether the values are allowed, so a decoded request is not yet
// fit to act on. Field positions are known only by convention between encode and decode, and the
// two must change together.
constexpr const char *KEEP_WORD = "keep";

message fields_of(request_kind kind, std::vector<std::string> fields = {})
{
    return {static_cast<std::uint8_t>(kind), std::move(fields)};
}

// Like the other decoding helpers, this looks at the fields alone and not at m.kind.
refusal no_fields(const message &m)
{
    return m.fields.empty() ? refusal::none : refusal::takes_no_fields;
}

refusal one_profile(const message &m, std::string &profile)
{
    // An empty string still counts as one field: it passes here and is refused later by
    // profile_rule. On a wrong count the caller's profile is left as it was.
    if (m.fields.size() != 1)
        return refusal::takes_one_profile;
    profile = m.fields[0];
    return refusal::none;
}

refusal profile_rule(const std::string &profile)
{
    return is_profile_name(profile) ? refusal::none : refusal::not_profile_name;
}

// An interface the plugin line may name: one the interface rule finds now.
bool is_plugin_iface(const std::string &iface)
{
    // When no list of interfaces can be had the answer is false, so a save naming an interface is
    // refused rather than let through unchecked.
    auto found = machine_ethernet_ifaces();
    return found && std::find(found->begin(), found->end(), iface) != found->end();
}

} // namespace

message encode(const list_profiles_request &r)
{
    return fields_of(r.kind);
}

message encode(const load_profile_request &r)
{
    return fields_of(r.kind, {r.profile});
}

message encode(const save_form_request &r)
{
    // All five fields are sent even when some are empty, because decode demands exactly five and
    // reads them by index in this order.
    return fields_of(r.kind, {r.profile, r.user, r.password, r.iface, r.keep ? KEEP_WORD : ""});
}

message encode(const delete_profile_request &r)
{
    return fields_of(r.kind, {r.profile});
}

message encode(const hang_up_request &r)
{
    return fields_of(r.kind, {r.profile});
}

message encode(const connect_request &r)
{
    return fields_of(r.kind, {r.profile});
}

message encode(const claim_pid_file_request &r)
{
    return fields_of(r.kind);
}

message encode(const shut_down_request &r)
{
    // No profile and an empty profile differ on the wire: the first sends no field, the second
    // sends one empty field, which check refuses.
    if (!r.profile)
        return fields_of(r.kind);
    return fields_of(r.kind, {*r.profile});
}

message encode(const prepare_log_request &r)
{
    return fields_of(r.kind);
}

refusal decode(const message &m, list_profiles_request &)
{
    return no_fields(m);
}

refusal decode(const message &m, load_profile_request &out)
{
    return one_profile(m, out.profile);
}

refusal decode(const message &m, save_form_request &out)
{
    if (m.fields.size() != 5)
        return refusal::save_fields;
    const std::string &keep = m.fields[4];
    // Any other word is refused instead of being read as "do not keep", so a garbled flag cannot
    // quietly change what happens to the stored password.
    if (!keep.empty() && keep != KEEP_WORD)
        return refusal::keep_or_replace;
    // Cleared only once the shape is accepted; a refused message leaves out untouched.
    out = {};
    out.profile = m.fields[0];
    out.user = m.fields[1];
    out.password = m.fields[2];
    out.iface = m.fields[3];
    out.keep = keep == KEEP_WORD;
    return refusal::none;
}

refusal decode(const message &m, delete_profile_request &out)
{
    return one_profile(m, out.profile);
}

refusal decode(const message &m, hang_up_request &out)
{
    return one_profile(m, out.profile);
}

refusal decode(const message &m, connect_request &out)
{
    return one_profile(m, out.profile);
}

refusal decode(const message &m, claim_pid_file_request &)
{
    return no_fields(m);
}

refusal decode(const message &m, shut_down_request &out)
{
    // Reset first, so a reused request cannot retain an earlier profile when this message has none
    // or is refused.
    out.profile.reset();
    if (m.fields.empty())
        return refusal::none;
    // Read into a local so that out.profile gains a value only on success; two fields give
    // takes_one_profile and leave it unset.
    std::string profile;
    refusal why = one_profile(m, profile);
    if (why == refusal::none)
        out.profile = profile;
    return why;
}

refusal decode(const message &m, prepare_log_request &)
{
    return no_fields(m);
}

refusal check(const list_profiles_request &)
{
    // With no fields there is no rule to apply; the overload exists because the list of request
    // kinds declares a check for each.
    return refusal::none;
}

refusal check(const load_profile_request &r)
{
    return profile_rule(r.profile);
}

// The password is empty when the stored password is to be kept.
refusal check(const save_form_request &r)
{
    if (!is_profile_name(r.profile))
        return refusal::not_profile_name;
    if (!is_storable_user(r.user) || !is_storable_password(r.password))
        return refusal::unstorable;
    // An empty interface skips the lookup, as it leaves the choice to the interface rule.
    if (!r.iface.empty() && !is_plugin_iface(r.iface))
        return refusal::not_iface;
    // Each field may be valid alone and the pair still contradictory: the keep word with the
    // password "abc" decodes well and is stopped here.
    if (r.keep && !r.password.empty())
        return refusal::keep_or_replace;
    return refusal::none;
}

refusal check(const delete_profile_request &r)
{
    return profile_rule(r.profile);
}

refusal check(const hang_up_request &r)
{
    return profile_rule(r.profile);
}

refusal check(const connect_request &r)
{
    return profile_rule(r.profile);
}

refusal check(const claim_pid_file_request &)
{
    return refusal::none;
}

// The end of a session may name no profile: then nothing is hung up.
refusal check(const shut_down_request &r)
{
    return r.profile ? profile_rule(*r.profile) : refusal::none;
}

refusal check(const prepare_log_request &)
{
    return refusal::none;
}
