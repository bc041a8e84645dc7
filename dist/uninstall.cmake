# SPDX-License-Identifier: GPL-2.0-or-later
# Takes back what "cmake --install" (make install) put in place, as the list
# it left under the prefix names it, with or without the build tree:
#   [DESTDIR=DIR] cmake [-D CORVANE_PREFIX=PREFIX] -P dist/uninstall.cmake
# with the DESTDIR and prefix that install had.
# Every file the manifest lists is removed; then every directory it lists
# (those the install created, see record-new-dirs.cmake), the deepest first,
# if nothing else has been put in it. The manifest lists itself: a second
# run finds nothing recorded.
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)
set(manifest "$ENV{DESTDIR}${CORVANE_FULL_MANIFEST}")
if(NOT EXISTS "${manifest}")
  message(STATUS "Nothing to remove: no install is recorded in ${manifest}")
  return()
endif()

file(STRINGS "${manifest}" entries)
set(dirs)
foreach(entry IN LISTS entries)
  set(path "$ENV{DESTDIR}${entry}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    list(APPEND dirs "${path}")
  elseif(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
endforeach()

# A parent sorts before its children: reversed, children come first.
list(SORT dirs)
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  execute_process(COMMAND rmdir -- "${dir}" RESULT_VARIABLE kept ERROR_QUIET)
  if(kept EQUAL 0)
    message(STATUS "Removing: ${dir}/")
  else()
    message(STATUS "Kept (not empty): ${dir}/")
  endif()
endforeach()

