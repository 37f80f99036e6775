# Makes a shell completion file from its template and the options the
# programs list for it: run with only --list-options, each prints one line
# an option, four fields parted by tabs (short name or nothing, long name,
# the value's name or nothing, what it does), from the table that drives
# its --help. What each option takes is the template's; which options
# there are, and what they do, is the programs', so the completions follow
# them, and a help line reworded changes nothing here.
#
# cmake -DTEMPLATE=in -DOUTPUT=out "-DEMULATOR=list" -DRECORDS=program
#       -DRECORDS_DUMP=program -P generate.cmake
# sets, for each program NAME (RECORDS, RECORDS_DUMP), in the template:
#   @NAME_WORDS@      its options for bash's compgen -W (long ones that take
#                     an argument with their "=")
#   @NAME_ARGUMENTS@  its options that take an argument, as a case pattern
#   @NAME_TABLE@      for zsh: four quoted words an option, its short and
#                     long name, its argument and its description
cmake_minimum_required(VERSION 3.25)

# The options that program lists, as the three values above.
function(option_table program prefix)
  execute_process(COMMAND ${EMULATOR} "${program}" --list-options
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --list-options failed: ${status}")
  endif()
  # A ";" in the text stands in for a moment for CMake's list separator.
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" listing "${listing}")
  string(REPLACE "\r" "" listing "${listing}")  # as a Windows build, under the emulator, ends its lines
  string(REPLACE "\n" ";" lines "${listing}")
  set(words "")
  set(arguments "")
  set(table "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^(-[A-Za-z0-9])?\t(--[A-Za-z0-9][A-Za-z0-9-]*)\t([^\t]*)\t([^\t]*)$")
      message(FATAL_ERROR "${program} --list-options: not an option's line: '${line}'")
    endif()
    set(short "${CMAKE_MATCH_1}")
    set(long "${CMAKE_MATCH_2}")
    set(argument "${CMAKE_MATCH_3}")
    set(text "${CMAKE_MATCH_4}")
    foreach(name IN ITEMS ${short} ${long})
      if(name MATCHES "^--" AND NOT argument STREQUAL "")
        list(APPEND words "${name}=")
      else()
        list(APPEND words "${name}")
      endif()
      if(NOT argument STREQUAL "")
        list(APPEND arguments "${name}")
      endif()
    endforeach()
    # _arguments reads \, [ and ] in a description as its own; the words
    # are in single quotes.
    string(REGEX REPLACE "([][\\\\])" "\\\\\\1" text "${text}")
    string(REPLACE "'" "'\\''" text "${text}")
    string(REPLACE "'" "'\\''" argument "${argument}")
    string(REPLACE "${semicolon}" ";" text "${text}")
    string(APPEND table "    '${short}' '${long}' '${argument}' '${text}'\n")
  endforeach()
  if(words STREQUAL "")
    message(FATAL_ERROR "${program} --list-options lists no options")
  endif()
  list(JOIN words " " words)
  list(JOIN arguments " | " arguments)
  if(arguments STREQUAL "")
    set(arguments "--no-option-takes-an-argument")
  endif()
  set(${prefix}_WORDS "${words}" PARENT_SCOPE)
  set(${prefix}_ARGUMENTS "${arguments}" PARENT_SCOPE)
  set(${prefix}_TABLE "${table}" PARENT_SCOPE)
endfunction()

option_table("${RECORDS}" RECORDS)
option_table("${RECORDS_DUMP}" RECORDS_DUMP)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
