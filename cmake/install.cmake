# SPDX-License-Identifier: MIT
# Installation, uninstallation and the Debian package. Included from the
# top-level CMakeLists.txt after the vok target is defined.
#
#   cmake --install build [--prefix DIR]    (DESTDIR in the environment is honoured)
#   cmake --build build --target uninstall  (removes what install_manifest.txt lists)
#   cmake --build build --target package    (build/vok_<version>_<arch>.deb)
include(GNUInstallDirs)

# The manual page is configured so that it carries the project version, and
# installed compressed, as man-db reads it and Debian's packages ship it.
set(VOK_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/vok.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/vok.1.in ${VOK_MAN_PAGE} @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(
  OUTPUT ${VOK_MAN_PAGE}.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${VOK_MAN_PAGE} > ${VOK_MAN_PAGE}.gz
  DEPENDS ${VOK_MAN_PAGE}
  COMMENT "Compressing the manual page")
add_custom_target(vok_man ALL DEPENDS ${VOK_MAN_PAGE}.gz)

# One component for everything, so that a partial install (for example the
# one the tests make) keeps a manifest of its own beside install_manifest.txt.
install(TARGETS vok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vok)
install(FILES ${VOK_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vok)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vok)

if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the files that the last install put in place")
endif()

# The Debian package. Its version is the project() version.
set(VOK_MAINTAINER "VOK developers <vok@localhost>"
    CACHE STRING "Maintainer field of the Debian package: a name and an address in <>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vok)
set(CPACK_PACKAGE_VENDOR "VOK developers")
set(CPACK_PACKAGE_CONTACT "${VOK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless block-sorting file compressor")
# The summary is the control file's first Description line; this text is
# the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "vok compresses one file at a time with the Burrows-Wheeler transform and an
adaptive context-mixing model driving a binary arithmetic coder. It is meant
for text and similar data, runs on one thread and uses about five times its
block size (20 MiB by default) in memory.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps (from dpkg-dev) finds the runtime packages of every shared
# library the binary links (libdivsufsort3 only in a VOK_DIVBWT build), with
# their versions. Without it, name them here.
find_program(DPKG_SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
if(DPKG_SHLIBDEPS_EXECUTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: the package's dependencies are stated by hand")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  if(VOK_DIVBWT)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libdivsufsort3, libgcc-s1, libstdc++6")
  endif()
endif()
include(CPack)
