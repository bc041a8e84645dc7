# SPDX-License-Identifier: GPL-2.0-or-later
# Prints one of the install's paths for make, which has no build tree to
# ask (after make clean, or in a fresh clone):
#   cmake [-D CORVANE_PREFIX=PREFIX] -D WHAT=FULL_MANIFEST -P dist/paths-of.cmake
# WHAT is a name of dist/paths.cmake without its CORVANE_ prefix.
include(${CMAKE_CURRENT_LIST_DIR}/paths.cmake)
if(NOT WHAT OR NOT DEFINED CORVANE_${WHAT})
  message(FATAL_ERROR "paths-of: no path named '${WHAT}'")
endif()
execute_process(COMMAND echo "${CORVANE_${WHAT}}")
