// SPDX-License-Identifier: GPL-2.0-or-later
// The one record of settings and session values that every subsystem shares.
#include "client/settings.h"

ppp_settings ppp_conf;
