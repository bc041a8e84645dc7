// Texts the user sees come from the "corvane" message catalogue, whatever
// text domain the process has made its default.
#pragma once

#define GETTEXT_PACKAGE "corvane"
#include <glib/gi18n-lib.h>
