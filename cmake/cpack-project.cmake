# SPDX-License-Identifier: MIT
# Read by cpack before it builds the package. Every time stamp inside the
# package is the last commit's (or SOURCE_DATE_EPOCH's, when the caller
# sets it), so that two builds of one commit give the same bytes.
include(${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT VOK_SOURCE_DATE_EPOCH)
    message(FATAL_ERROR "No time for the package's files: not a git checkout nor a tarball "
                        "of make dist; set SOURCE_DATE_EPOCH")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${VOK_SOURCE_DATE_EPOCH}")
endif()
# Tells the install rules that this is CPack's staging install.
set(ENV{VOK_PACKAGING} 1)
