# SPDX-License-Identifier: GPL-2.0-or-later
# Where the dialer is installed: the one place that knows the install
# prefix and every path under it. The build's install rules, the programs
# (through the generated corvane_paths.h), the tests (through their environment)
# and make uninstall and make run (dist/paths-of.cmake) all read it.
#
# Included with CORVANE_PREFIX set (the build sets it from
# CMAKE_INSTALL_PREFIX), or without, for the default prefix.
set(CORVANE_DEFAULT_PREFIX /usr/local)
if(NOT CORVANE_PREFIX)
  set(CORVANE_PREFIX ${CORVANE_DEFAULT_PREFIX})
endif()

# Below the prefix, as install() takes them.
set(CORVANE_BIN_DIR bin)
# Outside PATH, in a directory only root may change: the launcher checks both.
set(CORVANE_HELPER_DIR libexec/corvane)
set(CORVANE_DATA_DIR share/corvane)
set(CORVANE_SCRIPTS_DIR share/corvane/scripts)
set(CORVANE_LOCALE_DIR share/locale)
set(CORVANE_APPLICATIONS_DIR share/applications)
set(CORVANE_ICONS_DIR share/icons/hicolor)
set(CORVANE_MAN_DIR share/man)
# What make install installed, so that make uninstall takes it back without
# the build tree; never part of the package.
set(CORVANE_MANIFEST ${CORVANE_DATA_DIR}/installed-files)

foreach(dir BIN_DIR HELPER_DIR DATA_DIR SCRIPTS_DIR LOCALE_DIR APPLICATIONS_DIR ICONS_DIR MAN_DIR MANIFEST)
  set(CORVANE_FULL_${dir} ${CORVANE_PREFIX}/${CORVANE_${dir}})
endforeach()
set(CORVANE_FULL_HELPER ${CORVANE_FULL_HELPER_DIR}/corvane-helper)

# Fixed places outside the prefix, the same for every install: Debian's pppd
# and its files, the programs the helper runs as root, the kernel's tables,
# and the files the dialer keeps there. Each is written here once; the
# generated headers hand them to the programs.
set(CORVANE_PPP_DIR /etc/ppp)
set(CORVANE_PEERS_DIR ${CORVANE_PPP_DIR}/peers)
set(CORVANE_PAP_SECRETS_FILE ${CORVANE_PPP_DIR}/pap-secrets)
set(CORVANE_CHAP_SECRETS_FILE ${CORVANE_PPP_DIR}/chap-secrets)
set(CORVANE_SECRETS_LOCK_FILE ${CORVANE_PPP_DIR}/.corvane-secrets.lock)
set(CORVANE_PPPD_PROGRAM /usr/sbin/pppd)
set(CORVANE_PPPD_PLUGINS_DIR /usr/lib/pppd)
set(CORVANE_PPPD_PID_DIR /run)
set(CORVANE_PPPD_LOG_DIR /var/log/corvane)
set(CORVANE_PPPD_LOG_FILE ${CORVANE_PPPD_LOG_DIR}/pppd.log)
set(CORVANE_LEGACY_PPPD_LOG_FILE /tmp/.pppd.log.file)
set(CORVANE_PID_FILE /tmp/.corvane.pid_file)
set(CORVANE_COUNT_LOG /home/.pppoe.log)
set(CORVANE_POFF_PROGRAM /usr/bin/poff)
set(CORVANE_TAIL_PROGRAM /usr/bin/tail)
set(CORVANE_JOURNALCTL_PROGRAM /usr/bin/journalctl)
set(CORVANE_JOURNAL_SOCKET /run/systemd/journal/dev-log)
set(CORVANE_SED_PROGRAM /bin/sed)
set(CORVANE_PROC_DIR /proc)
set(CORVANE_DEV_STATS_FILE ${CORVANE_PROC_DIR}/net/dev)
set(CORVANE_PPPOE_TABLE_FILE ${CORVANE_PROC_DIR}/net/pppoe)
set(CORVANE_SYS_NET_DIR /sys/class/net)
set(CORVANE_NULL_DEVICE /dev/null)
# What a root process of the dialer looks programs up in, and its home.
set(CORVANE_ROOT_PATH /usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
set(CORVANE_ROOT_HOME /root)
