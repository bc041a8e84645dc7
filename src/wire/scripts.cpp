// SPDX-License-Identifier: GPL-2.0-or-later
// The helper scripts the dialer runs as root and the only words each takes:
// the request names one of them, never a program.
#include "wire/messages.h"

#include "common/common.h"

#include <string_view>

namespace {

constexpr const char *WAIT_WORD = "wait";
constexpr const char *NOWAIT_WORD = "nowait";
constexpr const char *SHARE_ON = "on";
constexpr const char *SHARE_OFF = "off";
constexpr const char *DEFROUTE_GW = "gw";
// More digits than any session's seconds; fewer than overflow the count.
constexpr std::size_t SECONDS_DIGITS_MAX = 12;

// A session's seconds: digits, and not more of them than the count takes.
bool is_seconds(std::string_view text)
{
    return is_digits(text) && text.size() <= SECONDS_DIGITS_MAX;
}

std::uint64_t number_of(std::string_view digits)
{
    std::uint64_t n = 0;
    for (char c : digits)
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

struct words_of_run {
    std::vector<std::string> operator()(const share_run &r) const
    {
        return {SHARE_SCRIPT, r.on ? SHARE_ON : SHARE_OFF};
    }
    std::vector<std::string> operator()(const defroute_run &r) const
    {
        return {DEFROUTE_SCRIPT, DEFROUTE_GW, r.gateway};
    }
    // With no user known, the counting script is run without arguments.
    std::vector<std::string> operator()(const count_run &r) const
    {
        if (!r.session)
            return {COUNT_SCRIPT};
        return {COUNT_SCRIPT, r.session->user, std::to_string(r.session->seconds)};
    }
};

// The run the script's words stand for; none for any other words.
std::optional<script_run> run_of(const std::vector<std::string> &words)
{
    const std::string &script = words[0];
    if (script == SHARE_SCRIPT && words.size() == 2 && (words[1] == SHARE_ON || words[1] == SHARE_OFF))
        return share_run{words[1] == SHARE_ON};
    if (script == DEFROUTE_SCRIPT && words.size() == 3 && words[1] == DEFROUTE_GW)
        return defroute_run{words[2]};
    if (script == COUNT_SCRIPT && words.size() == 1)
        return count_run{};
    if (script == COUNT_SCRIPT && words.size() == 3 && is_seconds(words[2]))
        return count_run{counted_session{words[1], number_of(words[2])}};
    return std::nullopt;
}

struct run_rule {
    bool wait;
    refusal operator()(const share_run &) const { return refusal::none; }
    refusal operator()(const defroute_run &r) const
    {
        return is_gateway_text(r.gateway) ? refusal::none : refusal::not_dialer_script;
    }
    // The tick that counts a session never waits for the script.
    refusal operator()(const count_run &r) const
    {
        if (wait || (r.session && !is_count_name(r.session->user)))
            return refusal::not_dialer_script;
        return refusal::none;
    }
};

} // namespace

std::vector<std::string> script_words(const script_run &run)
{
    return std::visit(words_of_run{}, run);
}

message encode(const script_request &r)
{
    std::vector<std::string> fields = script_words(r.run);
    fields.push_back(r.wait ? WAIT_WORD : NOWAIT_WORD);
    return {static_cast<std::uint8_t>(r.kind), std::move(fields)};
}

refusal decode(const message &m, script_request &out)
{
    if (m.fields.size() < 2)
        return refusal::script_fields;
    const std::string &mode = m.fields.back();
    if (mode != WAIT_WORD && mode != NOWAIT_WORD)
        return refusal::script_mode;
    auto run = run_of({m.fields.begin(), m.fields.end() - 1});
    if (!run)
        return refusal::not_dialer_script;
    out.run = std::move(*run);
    out.wait = mode == WAIT_WORD;
    return refusal::none;
}

refusal check(const script_request &r)
{
    return std::visit(run_rule{r.wait}, r.run);
}
