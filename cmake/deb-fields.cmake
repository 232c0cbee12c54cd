# SPDX-License-Identifier: MIT
# Run by cpack after it has built the packages (CPACK_POST_BUILD_SCRIPTS):
# adds the control fields that CPack cannot write and drops its ldconfig
# scripts, by unpacking each package and building it again with dpkg-deb,
# which keeps the time stamps (clamped to SOURCE_DATE_EPOCH) and makes
# every file owned by root.
#
#   Multi-Arch: CPACK_VOK_MULTI_ARCH_<package> (cmake/packages.cmake):
#     foreign   vok's files are the same for every architecture's users: a
#               package of another architecture that needs the program may
#               use this one.
#     same      the libraries' packages of several architectures can be
#               installed at once: their files of one path are identical.
#   postinst, postrm   CPack writes them to call ldconfig beside a shared
#               library; a package with the ldconfig trigger has no need.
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
  string(REGEX MATCH "(^|\n)Package: ([^\n]*)" name "${control}")
  set(name "${CMAKE_MATCH_2}")
  set(multi_arch "${CPACK_VOK_MULTI_ARCH_${name}}")
  if(NOT multi_arch)
    message(FATAL_ERROR "No Multi-Arch field given for package ${name}")
  endif()
  if(NOT control MATCHES "(^|\n)Multi-Arch:")
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${multi_arch}\n"
           control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
  endif()
  if(EXISTS "${tree}/DEBIAN/triggers")
    file(STRINGS "${tree}/DEBIAN/triggers" triggers)
    if("activate-noawait ldconfig" IN_LIST triggers)
      foreach(script postinst postrm)
        if(EXISTS "${tree}/DEBIAN/${script}")
          file(READ "${tree}/DEBIAN/${script}" text)
          if(NOT text MATCHES "ldconfig")
            message(FATAL_ERROR "${name}: a ${script} that is not CPack's call of ldconfig")
          endif()
          file(REMOVE "${tree}/DEBIAN/${script}")
        endif()
      endforeach()
    endif()
  endif()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
