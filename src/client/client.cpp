// SPDX-License-Identifier: GPL-2.0-or-later
// The windows' requests to corvane-helper, one function each: the request
// is encoded by its type and the answer decoded into the request's reply.
#include "client/client.h"

#include <cstdio>

#include <unistd.h>

#include <glib/gi18n-lib.h>

#include "client/helper_link.h"
#include "common/common.h"

namespace {

// Leaves one of three outcomes: no answer (answered false), work done (reply set) or refused
// (answered true, reply empty, refused filled). Callers therefore test done() before they read
// reply.
template <class Request>
helper_result<typename reply_of<Request>::type> ask(const Request &request)
{
    using Reply = typename reply_of<Request>::type;
    helper_result<Reply> result;
    std::vector<int> fds;
    auto answer = exchange_with_helper(encode(request), fds);
    // exchange_with_helper has already reported the failure and left fds empty, so nothing is
    // printed or closed here.
    if (!answer)
        return result;
    Reply reply;
    if (decode(*answer, reply)) {
        result.reply = std::move(reply);
    } else if (!decode(*answer, result.refused)) {
        fprintf(stderr, "corvane: the helper did not answer .\n");
        // The descriptors are still plain ints that nothing owns, so returning without closing
        // them would leak them.
        close_all(fds);
        return result;
    }
    result.answered = true;
    // From here each descriptor belongs to a unique_fd in the result, in the order received.
    for (int fd : fds)
        result.fds.emplace_back(fd);
    return result;
}

} // namespace

helper_result<list_profiles_reply> helper_list_profiles()
{
    return ask(list_profiles_request{});
}

helper_result<load_profile_reply> helper_load_profile(const std::string &profile)
{
    return ask(load_profile_request{profile});
}

helper_result<save_form_reply> helper_save_form(const save_form_request &form)
{
    return ask(form);
}

helper_result<done_reply> helper_delete_profile(const std::string &profile)
{
    return ask(delete_profile_request{profile});
}

helper_result<done_reply> helper_hang_up(const std::string &profile)
{
    return ask(hang_up_request{profile});
}

helper_result<connect_reply> helper_connect(const std::string &profile)
{
    return ask(connect_request{profile});
}

helper_result<script_reply> helper_run_script(const script_run &run, bool wait)
{
    return ask(script_request{run, wait});
}

// Another running dialer comes back as a done reply with running set, not as a refusal.
helper_result<claim_pid_file_reply> helper_claim_pid_file()
{
    return ask(claim_pid_file_request{});
}

// With nullopt no profile is named for poff, as when My_exit finds a name that breaks the rule.
helper_result<done_reply> helper_shut_down(const std::optional<std::string> &profile)
{
    return ask(shut_down_request{profile});
}

helper_result<done_reply> helper_prepare_log()
{
    return ask(prepare_log_request{});
}

std::string refusal_words(const refused_reply &refused)
{
    // Other codes' detail is not shown: for pid_file_unwritable it is an error number as text.
    if (refused.why == refusal::pppd_not_started && !refused.detail.empty())
        return refused.detail;
    return _(refusal_text(refused.why));
}

std::string unsaved_words(const unsaved_reason &reason)
{
    std::string text = unsaved_text(reason);
    // gettext answers an empty string with the catalogue's header, so empty text skips the lookup.
    return text.empty() ? text : _(text.c_str());
}
