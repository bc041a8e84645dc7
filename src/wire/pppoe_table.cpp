// The online test: the kernel's PPPoE table, read by the windows for what
// they show and by the helper before it signals a pppd.
#include "wire/resources.h"

#include <cerrno>
#include <cstring>

#include <glib.h>

int pppoe_table_lists_session(const char *path)
{
    if (access(path, F_OK) != 0)
        return 0;
    unique_file file(fopen(path, "r"));
    if (!file) {
        g_print("is_pppoe_on():fopen %s error :%s .\n", path, g_strerror(errno));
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
