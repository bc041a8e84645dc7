// SPDX-License-Identifier: GPL-2.0-or-later
// The values last loaded or saved, to be set: for the profiles code, and
// for tests that start from a given state. Everyone else reads them through
// last_stored (profiles.h).
#pragma once

#include "profiles/profiles.h"

stored_values &last_stored_to_set();
