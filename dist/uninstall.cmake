# Takes back what "cmake --install" put in place from one build tree:
#   [DESTDIR=DIR] cmake -D MANIFEST=BUILD/install_manifest.txt -P dist/uninstall.cmake
# with the DESTDIR that install had.
# Every file the manifest lists is removed; then every directory it lists
# (those the install created, see record-new-dirs.cmake), the deepest first,
# if nothing else has been put in it. The manifest goes last, so a second
# run finds nothing recorded.
if(NOT MANIFEST)
  message(FATAL_ERROR "uninstall: no MANIFEST given")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: ${MANIFEST} does not exist: nothing installed from this build is recorded")
endif()

file(STRINGS "${MANIFEST}" entries)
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

file(REMOVE "${MANIFEST}")
