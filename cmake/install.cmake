# SPDX-License-Identifier: MIT
# Installation, uninstallation and the Debian packages. Included from the
# top-level CMakeLists.txt after the vok target and the libraries'
# install rules (cmake/library.cmake) are defined.
#
#   cmake --install build [--prefix DIR]    (DESTDIR in the environment is honoured)
#   cmake --build build --target uninstall  (removes what the last install put in place)
#   cmake --build build --target package    (build/vok_<version>_<arch>.deb,
#                                            libvok0_... and libvok-dev_...)
include(GNUInstallDirs)
include(cmake/changelog.cmake)

# The manual page is configured so that it carries the version, and
# installed compressed, as man-db reads it and Debian's packages ship it;
# so is the changelog made from NEWS.md (gzip -n: no name or time inside).
set(VOK_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/vok.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/vok.1.in ${VOK_MAN_PAGE} @ONLY)
set(PVOK_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/pvok.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/pvok.1.in ${PVOK_MAN_PAGE} @ONLY)
set(VOK_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
set(VOK_PROJECT_ADDRESS "VOK developers <maintainers@users.noreply.c-seed-15a0f0b9.example>")
vok_changelog(${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md ${VOK_CHANGELOG} ${VOK_VERSION}
              "${VOK_PROJECT_ADDRESS}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(page ${VOK_MAN_PAGE} ${PVOK_MAN_PAGE} ${VOK_CHANGELOG})
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${page} > ${page}.gz
    DEPENDS ${page}
    COMMENT "Compressing ${page}")
endforeach()
add_custom_target(vok_docs ALL DEPENDS ${VOK_MAN_PAGE}.gz ${PVOK_MAN_PAGE}.gz ${VOK_CHANGELOG}.gz)

# The program's files are one component (the libraries' are libvok0 and
# libvok-dev), so that a partial install (for example the one the tests
# make) keeps records of its own beside those of a full one.
install(TARGETS vok pvok RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vok)
# A stripped install (the package's) also loses the compilers' names and
# versions, as Debian's own packages do.
install(CODE "set(vok_objcopy \"${CMAKE_OBJCOPY}\")
              set(vok_programs \"${CMAKE_INSTALL_BINDIR}/vok;${CMAKE_INSTALL_BINDIR}/pvok\")" COMPONENT vok)
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP AND vok_objcopy)
    foreach(vok_program IN LISTS vok_programs)
      execute_process(COMMAND "${vok_objcopy}" --remove-section=.comment
                              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vok_program}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
]] COMPONENT vok)
install(FILES ${VOK_MAN_PAGE}.gz ${PVOK_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT vok)
install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vok)
install(FILES ${VOK_CHANGELOG}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT vok)
install(FILES packaging/vok.bash-completion RENAME vok COMPONENT vok
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES packaging/pvok.bash-completion RENAME pvok COMPONENT vok
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Last: the record of this install, for uninstall. CMake's own manifest
# lists the paths without DESTDIR, so it cannot tell a staged install from
# one into the system; this one lists each file where it was written, with
# its SHA-256, so that uninstall leaves alone a file that has been replaced
# since (by a package, say).
# It is written by whichever component is installed, once, and last.
install(CODE "set(vok_record_dir \"${CMAKE_CURRENT_BINARY_DIR}\")" ALL_COMPONENTS)
install(CODE [[
  # CPack's staging install is none of the user's installs: no record.
  if(NOT "$ENV{VOK_PACKAGING}")
    if(CMAKE_INSTALL_COMPONENT)
      set(vok_record "installed_${CMAKE_INSTALL_COMPONENT}.sha256")
    else()
      set(vok_record "installed.sha256")
    endif()
    set(vok_lines "")
    foreach(vok_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      get_filename_component(vok_file "$ENV{DESTDIR}${vok_file}" ABSOLUTE)
      if(EXISTS "${vok_file}")
        file(SHA256 "${vok_file}" vok_hash)
      else()  # a link to a file of another component, not installed
        string(SHA256 vok_hash "")
      endif()
      string(APPEND vok_lines "${vok_hash}  ${vok_file}\n")
    endforeach()
    file(WRITE "${vok_record_dir}/${vok_record}" "${vok_lines}")
  endif()
]] ALL_COMPONENTS)

if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORD=${CMAKE_CURRENT_BINARY_DIR}/installed.sha256
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.cmake
    COMMENT "Removing the files that the last install put in place")
endif()

# The Debian package, under /usr, with the same version as everything else.
# Its Maintainer field is the project's address unless set otherwise.
set(VOK_MAINTAINER "${VOK_PROJECT_ADDRESS}"
    CACHE STRING "Maintainer field of the Debian package: a name and an address in <>")
# Earlier versions' default, an address lintian refuses, may sit in the
# cache of an existing build folder.
if(VOK_MAINTAINER STREQUAL "VOK developers <vok@localhost>")
  set(VOK_MAINTAINER "${VOK_PROJECT_ADDRESS}" CACHE STRING
      "Maintainer field of the Debian package: a name and an address in <>" FORCE)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vok)
set(CPACK_PACKAGE_VERSION ${VOK_VERSION})
set(CPACK_PACKAGE_VENDOR "VOK developers")
set(CPACK_PACKAGE_CONTACT "${VOK_MAINTAINER}")
# The first line is the summary, the rest the extended description.
set(CPACK_DEBIAN_VOK_DESCRIPTION "lossless block-sorting file compressor
vok compresses one file at a time with the Burrows-Wheeler transform and an
adaptive context-mixing model driving a binary arithmetic coder. It is meant
for text and similar data, runs on one thread and uses about five times its
block size (20 MiB by default) in memory.
.
pvok writes the same format from pipes and over many files, on several
threads: it can serve tar as its compressor.")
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
# The library's packages, and what each of the three packages holds.
include(cmake/packages.cmake)
# Read by cpack itself: the time stamps of a reproducible package.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-project.cmake)
# CPack writes no Multi-Arch field: that script adds it to the built package.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb-fields.cmake)
include(CPack)
