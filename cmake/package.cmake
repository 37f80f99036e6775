# What `cmake --install` (and so `make install`) puts in place: both
# programs, their manual pages and their documentation; and the Debian
# package of the same files, made by `cpack -G DEB` in the build directory.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)

set(RECORDS_MAINTAINER "records developers <maintainers@records.invalid>")
set(generated "${PROJECT_BINARY_DIR}/package")
file(MAKE_DIRECTORY "${generated}" "${PROJECT_BINARY_DIR}/docs")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/CHANGELOG.md" "${PROJECT_SOURCE_DIR}/LICENSE")

# Writes content to path, leaving the file (and its time) alone when it
# already holds that content, so that nothing made from it is made again.
function(write_if_changed path content)
  file(WRITE "${path}.new" "${content}")
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()

# The changelog in Debian's format, from CHANGELOG.md: each
# "## VERSION (YYYY-MM-DD)" heading starts an entry, each "- " item
# becomes a "  * " item and the lines that continue it stay under it.
file(READ "${PROJECT_SOURCE_DIR}/CHANGELOG.md" rest)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(day_names Sun Mon Tue Wed Thu Fri Sat)
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
set(debian_changelog "")
set(newest_version "")
string(PREPEND rest "\n")
while(TRUE)
  string(FIND "${rest}" "\n## " start)
  if(start EQUAL -1)
    break()
  endif()
  math(EXPR start "${start} + 4")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "\n## " end)
  string(SUBSTRING "${rest}" 0 ${end} entry)
  if(NOT entry MATCHES "^([^ \n]+) \\(([0-9][0-9][0-9][0-9])-0?([0-9]+)-0?([0-9]+)\\)\n(.*)$")
    message(FATAL_ERROR "CHANGELOG.md: a heading is not \"## VERSION (YYYY-MM-DD)\"")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(year "${CMAKE_MATCH_2}")
  set(month "${CMAKE_MATCH_3}")
  set(day "${CMAKE_MATCH_4}")
  set(items "\n${CMAKE_MATCH_5}")
  if(newest_version STREQUAL "")
    set(newest_version "${version}")
  endif()
  # The day of the week (Sakamoto's method), which the format wants too.
  math(EXPR month_index "${month} - 1")
  list(GET month_names ${month_index} month_name)
  list(GET month_offsets ${month_index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  list(GET day_names ${weekday} day_name)
  string(REPLACE "\n  " "\n    " items "${items}")
  string(REPLACE "\n- " "\n  * " items "${items}")
  string(REGEX REPLACE "\n\n+" "\n" items "${items}")
  string(STRIP "${items}" items)
  string(APPEND debian_changelog
    "records (${version}) unstable; urgency=medium\n\n  ${items}\n\n"
    " -- ${RECORDS_MAINTAINER}  ${day_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n\n")
endwhile()
if(NOT newest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md: the newest entry is for \"${newest_version}\", "
    "the project is version ${PROJECT_VERSION}; add an entry for it.")
endif()
string(STRIP "${debian_changelog}" debian_changelog)
write_if_changed("${generated}/changelog" "${debian_changelog}\n")

# The copyright file in Debian's machine-readable format, from LICENSE.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted.*)$")
  message(FATAL_ERROR "LICENSE: no copyright line before the MIT licence terms")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
write_if_changed("${generated}/copyright" "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: records
Upstream-Contact: ${RECORDS_MAINTAINER}

Files: *
Copyright: ${holders}
License: Expat
 ${terms}
")

# The manual pages carry the project's version in their title line, as
# the source has it, so that man -l docs/records.1 shows it too; installed
# compressed, as a distribution installs them.
set(compressed "${generated}/changelog.gz")
foreach(page records.1 records-dump.1)
  file(STRINGS "${PROJECT_SOURCE_DIR}/docs/${page}" title LIMIT_COUNT 1)
  if(NOT title MATCHES " \"records ${PROJECT_VERSION}\" ")
    message(FATAL_ERROR "docs/${page}: the title line names no \"records ${PROJECT_VERSION}\", "
      "the project's version: ${title}")
  endif()
  configure_file("${PROJECT_SOURCE_DIR}/docs/${page}" "${PROJECT_BINARY_DIR}/docs/${page}" COPYONLY)
  list(APPEND compressed "${PROJECT_BINARY_DIR}/docs/${page}.gz")
endforeach()
foreach(file IN LISTS compressed)
  string(REGEX REPLACE "\\.gz$" "" plain "${file}")
  add_custom_command(OUTPUT "${file}"
    COMMAND "${GZIP}" -9 -n -k -f "${plain}"
    DEPENDS "${plain}" VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed})

install(TARGETS records records-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_BINARY_DIR}/docs/records.1.gz" "${PROJECT_BINARY_DIR}/docs/records-dump.1.gz"
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${generated}/copyright" "${generated}/changelog.gz"
  "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/docs/list-file.md"
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME records)
set(CPACK_PACKAGE_CONTACT "${RECORDS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a list of personal records; shows and exports saved list files")
set(CPACK_PACKAGE_DESCRIPTION "\
records is a console program, driven by single keys, that keeps a list of
personal records (a name, an age, a date and an occupation each), shows
them, and saves them to a binary list file without ever damaging the file
it replaces.

records-dump shows, checks and exports saved list files as text, CSV or
JSON, reports a damaged file with the record and byte offset of the fault,
and makes list files from CSV.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
