# SPDX-License-Identifier: MIT
# The three Debian packages `make package` builds, one per install component,
# all of one version from the one source:
#   vok         the program                                       section utils
#   libvok0     the shared library, with its symbols and shlibs   section libs
#               files and the trigger that runs ldconfig
#   libvok-dev  the header, libvok.so, libvok.a, vok.pc, the      section libdevel
#               CMake package and vok(3)
# Included by cmake/install.cmake, which sets what they share, before CPack.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vok libvok0 libvok-dev)
set(CPACK_DEBIAN_PACKAGE_SOURCE vok)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${component})
endforeach()
# Each description's first line is its summary (the program's is set
# beside its other fields).
set(vok_library_text
  "libvok is the engine of the vok compressor as a streaming C API: the
Burrows-Wheeler transform and an adaptive context-mixing model driving a
binary arithmetic coder, in compression and decompression contexts that
take input and give output in pieces of any size.")
set(CPACK_DEBIAN_LIBVOK0_DESCRIPTION "lossless block-sorting compression library
${vok_library_text}
.
This package holds the shared library.")
set(CPACK_DEBIAN_LIBVOK-DEV_DESCRIPTION "lossless block-sorting compression library (development files)
${vok_library_text}
.
This package holds what a program needs to be built against it: the
header vok.h, the static library, the pkg-config file vok.pc, the CMake
package (find_package(vok)) and the manual page vok(3).")

set(CPACK_DEBIAN_LIBVOK0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVOK-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBVOK-DEV_PACKAGE_DEPENDS "libvok0 (= ${VOK_VERSION})")
if(VOK_DIVBWT)
  string(APPEND CPACK_DEBIAN_LIBVOK-DEV_PACKAGE_DEPENDS ", libdivsufsort-dev")
endif()
# Programs built against a version need that version or a newer one of
# the same ABI: the shlibs file says so for the whole library, the symbols
# file call by call (packaging/libvok0.symbols: a new call goes there with
# the version that brings it). The trigger runs ldconfig once after dpkg
# has installed every package of a run.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
foreach(name symbols triggers)
  configure_file(packaging/libvok0.${name} ${CMAKE_CURRENT_BINARY_DIR}/packaging/libvok0/${name}
                 COPYONLY)
  list(APPEND CPACK_DEBIAN_LIBVOK0_PACKAGE_CONTROL_EXTRA
       ${CMAKE_CURRENT_BINARY_DIR}/packaging/libvok0/${name})
endforeach()
set(CPACK_DEBIAN_LIBVOK0_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Read by cmake/deb-fields.cmake, as CPack writes no Multi-Arch field. The
# libraries' packages of two architectures can be installed together.
set(CPACK_VOK_MULTI_ARCH_vok foreign)
set(CPACK_VOK_MULTI_ARCH_libvok0 same)
set(CPACK_VOK_MULTI_ARCH_libvok-dev same)

# Every package has its copyright file and changelog in a folder of its
# own; make install keeps the program's alone (share/doc/vok).
install(CODE "set(vok_package_docs \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright;${VOK_CHANGELOG}.gz\")
              set(vok_doc_root \"${CMAKE_INSTALL_DATADIR}/doc\")" ALL_COMPONENTS)
foreach(component libvok0 libvok-dev)
  install(CODE "if(\"\$ENV{VOK_PACKAGING}\")
                  file(INSTALL \${vok_package_docs}
                       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${vok_doc_root}/${component}\")
                endif()" COMPONENT ${component})
endforeach()
