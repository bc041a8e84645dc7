// SPDX-License-Identifier: GPL-2.0-or-later
// The one guard around the work of every handler of the windows: the user's
// actions wait for no earlier request of the helper, and no exception
// crosses the toolkit's C callbacks.
#include "connection/connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <glib.h>

#include "client/client.h"

namespace {

// The helper answers one request at a time, and the main loop runs while it
// works: a second piece of work started meanwhile would run on top of the
// first.
bool refused_while_busy(const char *who)
{
    if (!helper_busy())
        return false;
    g_print("%s: the helper is still at the last request, nothing is done .\n", who);
    return true;
}

} // namespace

bool run_handler(const handler_words &words, while_busy rule, const std::function<void()> &work)
{
    if (rule == while_busy::refuse && refused_while_busy(words.who))
        return false;
    try {
        work();
    } catch (const std::exception &e) {
        if (words.out_of_memory != nullptr && dynamic_cast<const std::bad_alloc *>(&e) != nullptr) {
            g_print("%s%s !\n", words.out_of_memory, std::strerror(ENOMEM));
            exit(255);
        }
        g_printerr("%s%s%s", words.error_prefix, e.what(), words.error_suffix);
    }
    return true;
}
