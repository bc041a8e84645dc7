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
