# SPDX-License-Identifier: MIT
# The time of the last commit, as seconds since 1970, for reproducible
# packages. In a tarball made by `git archive` (make dist) the format below
# has been replaced by that time (export-subst in .gitattributes); in a git
# checkout it is asked of git. Sets VOK_SOURCE_DATE_EPOCH, or leaves it
# empty when neither is at hand.
set(VOK_ARCHIVE_DATE "$Format:%ct$")
set(VOK_SOURCE_DATE_EPOCH "")
if(VOK_ARCHIVE_DATE MATCHES "^[0-9]+$")
  set(VOK_SOURCE_DATE_EPOCH "${VOK_ARCHIVE_DATE}")
else()
  find_program(VOK_GIT git)
  if(VOK_GIT)
    execute_process(COMMAND "${VOK_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CMAKE_CURRENT_LIST_DIR}/.."
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_failed ERROR_QUIET)
    if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
      set(VOK_SOURCE_DATE_EPOCH "${commit_time}")
    endif()
  endif()
endif()
