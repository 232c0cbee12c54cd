# SPDX-License-Identifier: MIT
# The Debian changelog of the package, made from NEWS.md, which keeps the
# release history in one place for people and for dpkg.
#
# vok_changelog(NEWS OUT VERSION MAINTAINER) reads NEWS, fails unless its
# newest entry is VERSION, and writes OUT in the format of
# deb-changelog(5), every entry signed by MAINTAINER at 00:00 UTC of its
# date. An entry in NEWS is a line "## VERSION (YYYY-MM-DD)" followed by
# items "- text", continued on lines indented by two blanks.

# Sets `out` to the English name of the weekday of a date (Sakamoto's method).
function(vok_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Ends the entry being built (if any) with its signature line.
macro(vok_changelog_close_entry)
  if(entry_date)
    string(APPEND text "\n -- ${maintainer}  ${entry_date}\n")
    set(entry_date "")
  endif()
endmacro()

function(vok_changelog news out version maintainer)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(STRINGS "${news}" lines)
  set(text "")
  set(entry_date "")
  set(newest "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(entry_version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "${CMAKE_MATCH_3}")  # drops the leading zero
      math(EXPR day "${CMAKE_MATCH_4}")
      vok_changelog_close_entry()
      if(NOT newest)
        set(newest ${entry_version})
      elseif(text)
        string(APPEND text "\n")
      endif()
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      vok_weekday(${year} ${month} ${day} weekday)
      set(entry_date "${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000")
      string(APPEND text "vok (${entry_version}) unstable; urgency=medium\n\n")
    elseif(newest AND line MATCHES "^- (.*)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(newest AND line MATCHES "^  (.*)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(newest AND NOT line STREQUAL "")
      message(FATAL_ERROR "${news}: not an entry, an item or its continuation: '${line}'")
    endif()
  endforeach()
  vok_changelog_close_entry()
  if(NOT newest STREQUAL version)
    message(FATAL_ERROR "The newest entry of ${news} is '${newest}', but the version is "
                        "'${version}': add an entry for it")
  endif()
  # Written only when it changes, so that a new configure rebuilds nothing.
  file(WRITE "${out}.new" "${text}")
  configure_file("${out}.new" "${out}" COPYONLY)
endfunction()
