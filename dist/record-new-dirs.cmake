# SPDX-License-Identifier: GPL-2.0-or-later
# Run at install time, before anything is installed. Each directory the
# install is about to fill (CORVANE_INSTALL_DIRS) and each of its parents
# that does not exist yet under DESTDIR goes into the install manifest, as
# does one that the last install recorded in its list under the prefix
# (CORVANE_MANIFEST_PATH) and that is still there: it is still ours. Like the
# files there, they are recorded without DESTDIR. dist/uninstall.cmake
# removes these once the files are gone, when nothing else has been put in
# them.
set(corvane_manifest "$ENV{DESTDIR}${CORVANE_MANIFEST_PATH}")
set(corvane_recorded)
if(EXISTS "${corvane_manifest}")
  file(STRINGS "${corvane_manifest}" corvane_recorded)
endif()

set(corvane_dirs)
foreach(dir IN LISTS CORVANE_INSTALL_DIRS)
  while(NOT dir STREQUAL "/" AND NOT dir STREQUAL "")
    list(APPEND corvane_dirs "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES corvane_dirs)

foreach(dir IN LISTS corvane_dirs)
  list(FIND corvane_recorded "${dir}" corvane_at)
  if(NOT IS_DIRECTORY "$ENV{DESTDIR}${dir}" OR corvane_at GREATER -1)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dir}")
  endif()
endforeach()
