// SPDX-License-Identifier: GPL-2.0-or-later
// Whether this dialer holds the pid file: start-up's own, which sets it
// and asks it at the exit; tests reach it here.
#pragma once

bool &pid_file_owned_to_set();
