# SPDX-License-Identifier: MIT
# Run by cpack after it has built the package (CPACK_POST_BUILD_SCRIPTS):
# adds the control fields that CPack cannot write, by unpacking the package
# and building it again with dpkg-deb, which keeps the time stamps (clamped
# to SOURCE_DATE_EPOCH) and makes every file owned by root.
#
#   Multi-Arch: foreign   vok's files are the same for every architecture's
#                         users: a package of another architecture that needs
#                         the program may use this one.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${DPKG_DEB} --raw-extract "${package}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  if(NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: foreign\n"
           control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
