# SPDX-License-Identifier: MIT
# Removes what the last install from this build put in place, where it put
# it: RECORD lists each file as it was written (DESTDIR included) with its
# SHA-256. A file is left in place, with a message, when it has changed
# since (another install or a package has replaced it) or when a Debian
# package owns it. Then each folder of vok's own (share/doc/vok,
# lib/.../cmake/vok) that is left empty goes; folders shared with other
# programs, such as bin, stay.
# The record goes last, so a second uninstall finds nothing to do.
#
#   cmake -DRECORD=build/installed.sha256 -P cmake/uninstall.cmake
if(NOT DEFINED RECORD OR NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "No install record at '${RECORD}': nothing was installed from this build")
endif()
if(DEFINED ENV{DESTDIR} AND NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is not needed: the record says where each file went")
endif()
find_program(DPKG_QUERY dpkg-query)

file(STRINGS "${RECORD}" entries)
# Last installed first: a library's links go while they still lead to the
# file whose hash the record holds. A link that led nowhere when it was
# installed (libvok-dev's libvok.so without libvok0) has the hash of no
# bytes; one that leads nowhere now, having led somewhere, is left.
list(REVERSE entries)
string(SHA256 nothing "")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^([0-9a-f]+)  (/.*)$")
    message(FATAL_ERROR "${RECORD}: not a line of sha256sum's form: '${entry}'")
  endif()
  set(hash ${CMAKE_MATCH_1})
  set(file "${CMAKE_MATCH_2}")
  set(owner "")
  if(DPKG_QUERY)
    execute_process(COMMAND ${DPKG_QUERY} --search -- "${file}"
                    RESULT_VARIABLE unowned OUTPUT_VARIABLE owner ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(unowned)
      set(owner "")
    endif()
  endif()
  if(NOT EXISTS "${file}" AND NOT IS_SYMLINK "${file}")
    message(STATUS "Already gone: ${file}")
  elseif(owner)
    string(REGEX REPLACE ":.*" "" owner "${owner}")
    message(STATUS "Left in place, package ${owner} owns it: ${file}")
  elseif(NOT EXISTS "${file}")
    if(hash STREQUAL nothing)
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    else()
      message(STATUS "Left in place, a link to a file that is gone: ${file}")
    endif()
  else()
    file(SHA256 "${file}" now)
    if(NOT now STREQUAL hash)
      message(STATUS "Left in place, changed since the install: ${file}")
    else()
      message(STATUS "Removing ${file}")
      file(REMOVE "${file}")
    endif()
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "vok" AND IS_DIRECTORY "${folder}")
    file(GLOB left "${folder}/*" "${folder}/.*")
    if(NOT left)
      file(REMOVE_RECURSE "${folder}")  # known to be empty
    endif()
  endif()
endforeach()
file(REMOVE "${RECORD}")
