// SPDX-License-Identifier: GPL-2.0-or-later
// The form as this code reaches it: start-up points it at the windows; and
// the values it was last loaded with or saved as.
#include "profiles/last_stored.h"

form_view form_hooks;

namespace {

stored_values stored;

} // namespace

const stored_values &last_stored()
{
    return stored;
}

stored_values &last_stored_to_set()
{
    return stored;
}
