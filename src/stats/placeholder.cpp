// Temporary: lets the tree link while this subsystem is being written.
#include "stats/stats.h"
gboolean update_netstatus(gpointer) { g_error("not built yet"); }
dev_stat *read_dev_stats(FILE *) { g_error("not built yet"); }
const std::string &format_ppp_stats(const dev_stat *) { g_error("not built yet"); }
void free_dev_stats(dev_stat *) { g_error("not built yet"); }
long read_online_total(const char *) { g_error("not built yet"); }
void replace_char(char *, char, char) { g_error("not built yet"); }
