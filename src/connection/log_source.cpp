// Where a profile's pppd can be heard, and the point in that log from which
// a connect's lines are read.
#include "connection/connection.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "app/app.h"
#include "profiles/profiles.h"

log_source pppd_log_source(const std::string &profile)
{
    // pppd sends every message to the system logger; a logfile option only
    // adds a copy. So the system log, where it is kept in a file, has them
    // for every peer; without one (a journal-only system) a peer file's own
    // logfile has them, and for a peer that names none only the journal.
    if (access(SYSLOG_PATH, F_OK) == 0)
        return {log_kind::shared_file, SYSLOG_PATH};
    if (auto own = peer_logfile(profile))
        return {log_kind::pppd_file, *own};
    if (access(JOURNALCTL_PATH, X_OK) == 0)
        return {log_kind::journal, JOURNALCTL_PATH};
    return {log_kind::pppd_file, ppp_conf.log_file};
}

log_mark mark_log_end(const log_source &source)
{
    log_mark mark{source, 0, {}};
    if (source.kind == log_kind::journal) {
        // The journal stamps each entry as it arrives, to the microsecond.
        gint64 now = g_get_real_time();
        std::string micro = std::to_string(now % G_USEC_PER_SEC);
        mark.since = "@" + std::to_string(now / G_USEC_PER_SEC) + "." +
                     std::string(6 - micro.size(), '0') + micro;
        return mark;
    }
    struct stat st;
    if (stat(source.path.c_str(), &st) == 0) {
        mark.offset = st.st_size;
    } else {
        // Made before pppd starts, so that no file pppd has opened is ever
        // taken away in its place.
        create_missing_log(source.path.c_str());
    }
    return mark;
}
