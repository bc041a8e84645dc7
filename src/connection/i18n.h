// The dialer's user-visible texts come from the "corvane" catalogue.
#pragma once

#ifndef GETTEXT_PACKAGE
#define GETTEXT_PACKAGE "corvane"
#endif
#include <glib/gi18n-lib.h>
