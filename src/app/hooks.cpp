// SPDX-License-Identifier: GPL-2.0-or-later
// The link and the form keep their state without the toolkit; what the user
// sees of them, and what the user typed, are the windows'.
#include "app/app.h"

#include "connection/connection.h"
#include "profiles/profiles.h"
#include "ui/ui.h"

void hook_up_views()
{
    link_hooks = {
        .status = set_status,
        .attempt_started = show_attempt_started,
        .link_up = show_link_up,
        .link_down = show_link_down,
        .link_failed = show_link_failed,
        .agrees = user_agrees,
        .no_helper = show_no_helper,
    };
    form_hooks = {.tell = tell_user};
}
