// SPDX-License-Identifier: GPL-2.0-or-later
// The online test: the kernel's PPPoE table, read by the windows for what
// they show and by the helper before it signals a pppd.
#include "common/common.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <glib.h>

int pppoe_table_lists_session(const char *path)
{
    // The kernel's table is a regular file; anything else in a test's or an
    // attacker's fixture must not make the caller wait.
    std::string why;
    unique_file file = open_text_file(path, TEXT_FILE_MAX, why);
    if (!file) {
        if (errno != ENOENT)
            g_print("is_pppoe_on():fopen %s error :%s .\n", path, why.c_str());
        return 0;
    }
    int on = 0;
    read_lines(file.get(), [&](std::string_view line) {
        // Every line but the table's heading is a session.
        on = strstr(line.data(), "Address") ? 0 : 1;
        return on == 0;
    });
    return on;
}
