# SPDX-License-Identifier: MIT
# libvok, the engine for other programs: the shared libvok.so.0, which
# exports the calls of vok.h and nothing else, the static libvok.a, and what
# finds them, a pkg-config file (vok.pc) and a CMake package (find_package(vok)
# gives vok::vok and vok::vok_static). Included from the top-level
# CMakeLists.txt once VOK_LIB_SOURCES is set; installs the component libvok0
# (the shared library) and libvok-dev (the rest, and the manual page vok.3),
# each of them a Debian package (cmake/packages.cmake).
#
# The vok program keeps linking the engine statically (vok_lib): it is one
# file that works wherever it is copied, and its package needs no libvok0
# of the same version beside it. Speed decides nothing: a program on the
# shared library runs as fast as one on libvok.a.

# On Debian and its derivatives a library goes to its architecture's folder
# under any prefix (/usr/local/lib/x86_64-linux-gnu too), where the loader
# and pkg-config look, so that the packages of two architectures can be
# installed side by side. GNUInstallDirs does so for /usr alone; its plain
# "lib", cached by an earlier configure, is replaced once, but not one the
# user gave (-DCMAKE_INSTALL_LIBDIR=lib), which lacks GNUInstallDirs' help text.
set(vok_libdir_help "")
if(DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  get_property(vok_libdir_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
endif()
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version AND NOT VOK_LIBDIR_CHOSEN
   AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
        OR (CMAKE_INSTALL_LIBDIR STREQUAL "lib"
            AND vok_libdir_help MATCHES "^Object code libraries \\(")))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
      "Object code libraries (lib/${CMAKE_LIBRARY_ARCHITECTURE})" FORCE)
endif()
set(VOK_LIBDIR_CHOSEN ON CACHE INTERNAL "CMAKE_INSTALL_LIBDIR was given its default")
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The objects of both libraries: position-independent, and hidden but for
# the declarations of vok.h, which it marks as the library's own.
add_library(vok_objects OBJECT ${VOK_LIB_SOURCES})
set_target_properties(vok_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(vok_objects PRIVATE lib)
set(vok_link_dependencies "")
if(VOK_DIVBWT)
  target_compile_definitions(vok_objects PRIVATE VOK_DIVBWT)
  target_link_libraries(vok_objects PRIVATE PkgConfig::DIVSUFSORT)
  set(vok_link_dependencies PkgConfig::DIVSUFSORT)
endif()

# The file name carries the full version (libvok.so.0.15.0), the soname
# only the ABI's (libvok.so.0): a new release of the same ABI replaces the
# file and every program keeps working.
set(VOK_SO_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
if(PROJECT_VERSION_PATCH)
  set(VOK_SO_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
endif()
set(vok_version_script ${CMAKE_CURRENT_SOURCE_DIR}/lib/vok.map)
add_library(libvok SHARED $<TARGET_OBJECTS:vok_objects>)
add_library(libvok_static STATIC $<TARGET_OBJECTS:vok_objects>)
set_target_properties(libvok PROPERTIES VERSION ${VOK_SO_VERSION} SOVERSION 0 EXPORT_NAME vok
  LINK_DEPENDS ${vok_version_script})
set_target_properties(libvok_static PROPERTIES EXPORT_NAME vok_static)
foreach(target libvok libvok_static)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME vok
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lib
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lib)
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/lib>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()
target_link_libraries(libvok PRIVATE ${vok_link_dependencies})
target_link_libraries(libvok_static INTERFACE ${vok_link_dependencies})
target_link_options(libvok PRIVATE -Wl,--version-script=${vok_version_script})
# Every symbol the library needs is resolved at its link, not at a user's
# run; the sanitizers' runtimes come with the program instead.
if(NOT (VOK_SANITIZE OR VOK_FUZZ))
  target_link_options(libvok PRIVATE -Wl,--no-undefined)
endif()

# What a program that links libvok.a must link besides; in a VOK_DIVBWT
# build also libdivsufsort, for the static library and in the CMake
# package. vok.pc names it as a library, not a package it requires, whose
# flags pkg-config would add to every compile that uses vok.h.
set(VOK_PC_LIBS_PRIVATE "-lstdc++ -lm")
set(VOK_CONFIG_DEPENDENCIES "")
if(VOK_DIVBWT)
  set(VOK_PC_LIBS_PRIVATE "-ldivsufsort -lstdc++ -lm")
  set(VOK_CONFIG_DEPENDENCIES "include(CMakeFindDependencyMacro)
find_dependency(PkgConfig)
pkg_check_modules(DIVSUFSORT REQUIRED IMPORTED_TARGET libdivsufsort)")
endif()

# vok.pc names its prefix, which is known only when it is installed (cpack
# installs into /usr, make install into PREFIX): the build fills in the
# rest, the install the prefix, writing it where it goes and recording it
# as CMake records the files it installs itself.
set(prefix "@prefix@")
configure_file(cmake/vok.pc.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/vok.pc.in @ONLY)
unset(prefix)
configure_file(cmake/vok-config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/vok-config.cmake
               @ONLY)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/packaging/vok-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

# Libraries are not programs: installed without execute bits, as Debian's are.
install(TARGETS libvok EXPORT vok-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvok0 NAMELINK_COMPONENT libvok-dev
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS libvok_static EXPORT vok-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libvok-dev)
# A stripped install (the package's) also loses the compilers' names and
# versions, as the program does; the archive stays deterministic (-D).
foreach(component libvok0 libvok-dev)
  set(file ${CMAKE_INSTALL_LIBDIR}/libvok.so.${VOK_SO_VERSION})
  if(component STREQUAL "libvok-dev")
    set(file ${CMAKE_INSTALL_LIBDIR}/libvok.a)
  endif()
  install(CODE "set(vok_objcopy \"${CMAKE_OBJCOPY}\")
                set(vok_library \"${file}\")" COMPONENT ${component})
  install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP AND vok_objcopy)
      execute_process(COMMAND "${vok_objcopy}" -D --remove-section=.comment
                              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${vok_library}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ]] COMPONENT ${component})
endforeach()
install(FILES lib/vok.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libvok-dev)
install(EXPORT vok-targets NAMESPACE vok:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vok
        COMPONENT libvok-dev)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/vok-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/packaging/vok-config-version.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vok COMPONENT libvok-dev)
install(CODE "set(vok_pc_in \"${CMAKE_CURRENT_BINARY_DIR}/packaging/vok.pc.in\")
              set(vok_pc_dir \"${CMAKE_INSTALL_LIBDIR}/pkgconfig\")" COMPONENT libvok-dev)
install(CODE [[
  file(READ "${vok_pc_in}" vok_pc)
  string(REPLACE "@prefix@" "${CMAKE_INSTALL_PREFIX}" vok_pc "${vok_pc}")
  set(vok_pc_file "${CMAKE_INSTALL_PREFIX}/${vok_pc_dir}/vok.pc")
  message(STATUS "Installing: $ENV{DESTDIR}${vok_pc_file}")
  file(WRITE "$ENV{DESTDIR}${vok_pc_file}" "${vok_pc}")
  file(CHMOD "$ENV{DESTDIR}${vok_pc_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
                                                      WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${vok_pc_file}")
]] COMPONENT libvok-dev)

# The manual page of the calls, beside the program's. Its example is the
# one the tests build, escaped for troff: a backslash as \e, and \& before
# a line that would start with a control character.
set(VOK_EXAMPLE_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tests/api/example.c)
file(READ ${VOK_EXAMPLE_SOURCE} VOK_EXAMPLE)
string(REPLACE "\\" "\\e" VOK_EXAMPLE "${VOK_EXAMPLE}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" VOK_EXAMPLE "${VOK_EXAMPLE}")
string(REGEX REPLACE "\n$" "" VOK_EXAMPLE "${VOK_EXAMPLE}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VOK_EXAMPLE_SOURCE})
set(VOK_LIBRARY_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/vok.3)
configure_file(man/vok.3.in ${VOK_LIBRARY_MAN_PAGE} @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${VOK_LIBRARY_MAN_PAGE}.gz
  COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${VOK_LIBRARY_MAN_PAGE} > ${VOK_LIBRARY_MAN_PAGE}.gz
  DEPENDS ${VOK_LIBRARY_MAN_PAGE}
  COMMENT "Compressing ${VOK_LIBRARY_MAN_PAGE}")
add_custom_target(vok_library_docs ALL DEPENDS ${VOK_LIBRARY_MAN_PAGE}.gz)
install(FILES ${VOK_LIBRARY_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT libvok-dev)
