# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package: "cpack -G DEB" in a build tree of its own configured
# with CORVANE_PACKAGE (make package), whose prefix is /usr, puts the files
# where "cmake --install" from that tree would, plus what a package carries
# of its own (copyright, changelog, lintian's overrides) under /usr/share.
# Those are installed with the package only, never by make install.
find_program(GZIP gzip REQUIRED)
set(corvane_changelog ${CMAKE_CURRENT_BINARY_DIR}/dist/changelog.gz)
add_custom_command(OUTPUT ${corvane_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/dist
  COMMAND ${GZIP} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/dist/changelog > ${corvane_changelog}
  DEPENDS dist/changelog)
add_custom_target(package_files ALL DEPENDS ${corvane_changelog})
install(FILES dist/copyright ${corvane_changelog} DESTINATION share/doc/corvane
  COMPONENT package_only EXCLUDE_FROM_ALL)
install(FILES dist/lintian-overrides DESTINATION share/lintian/overrides RENAME corvane
  COMPONENT package_only EXCLUDE_FROM_ALL)

# Directories the install creates are root's and 0755 whatever the
# installer's umask: the launcher refuses a helper directory others may
# change, and every user must reach the programs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "corvane developers")
set(CPACK_PACKAGE_CONTACT "corvane developers <corvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop dialer for PPPoE (ADSL) links")
# The summary above is the synopsis; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "corvane is a small GTK+ 2 dialer with a tray icon. It keeps pppd's peer file
and the PAP and CHAP secrets files in step with a form of profile, user name
and password, dials and hangs up with pppd and poff, shows the link's status
and traffic, and can share the link and set the default route.
.
The windows run as the user; a small root helper does the work that needs
root. Members of the group dip may start it through the setuid launcher
corvane-launch.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link come from dpkg-shlibdeps; what the dialer
# starts by path comes from here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ppp, pppoe, iproute2, nftables | iptables")
# A font that draws the Chinese catalogue.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk")
# The maintainer scripts name the launcher at the package's own path.
foreach(script postinst postrm)
  configure_file(dist/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/dist/${script} @ONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/dist/postinst ${CMAKE_CURRENT_BINARY_DIR}/dist/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package of both the files make install installs and the package's own.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified package_only)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)
