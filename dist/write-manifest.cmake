# SPDX-License-Identifier: GPL-2.0-or-later
# Run at install time, after everything else is installed: writes the
# install's list of files and of the directories it created (see
# record-new-dirs.cmake), itself included, to CORVANE_MANIFEST_PATH under
# DESTDIR. dist/uninstall.cmake takes back what it lists.
set(corvane_entries ${CMAKE_INSTALL_MANIFEST_FILES} "${CORVANE_MANIFEST_PATH}")
list(REMOVE_DUPLICATES corvane_entries)
string(REPLACE ";" "\n" corvane_content "${corvane_entries}")
file(WRITE "$ENV{DESTDIR}${CORVANE_MANIFEST_PATH}" "${corvane_content}\n")
