// SPDX-License-Identifier: GPL-2.0-or-later
// The one record of the helper's session: it lives as long as the helper.
#include "helper/session.h"

helper_session &this_session()
{
    static helper_session session;
    return session;
}
