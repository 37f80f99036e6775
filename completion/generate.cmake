# Makes a shell completion file from its template and the option table of
# the programs' --help: every line that starts with spaces and a dash
# ("  -S, --sort=FIELD[,FIELD...]   stable sort by ..."). What each option
# takes is the template's; which options there are, and what they do, is
# --help's, so the completions follow the programs.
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

# The option table of program's --help, as the three values above.
function(option_table program prefix)
  execute_process(COMMAND ${EMULATOR} "${program}" --help
    OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --help failed: ${status}")
  endif()
  # A ";" in the text stands in for a moment for CMake's list separator.
  string(ASCII 1 semicolon)
  string(REPLACE ";" "${semicolon}" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(words "")
  set(arguments "")
  set(table "")
  foreach(line IN LISTS lines)
    # -s, --long=ARG  text   |   --long[=ARG]  text   |   -s ARG  text
    if(line MATCHES "^ +(-[A-Za-z0-9]), (--[A-Za-z0-9][A-Za-z0-9-]*)(\\[?=[^ ]+)? +(.*)$")
      set(short "${CMAKE_MATCH_1}")
      set(long "${CMAKE_MATCH_2}")
      set(argument "${CMAKE_MATCH_3}")
      set(text "${CMAKE_MATCH_4}")
    elseif(line MATCHES "^ +(--[A-Za-z0-9][A-Za-z0-9-]*)(\\[?=[^ ]+)? +(.*)$")
      set(short "")
      set(long "${CMAKE_MATCH_1}")
      set(argument "${CMAKE_MATCH_2}")
      set(text "${CMAKE_MATCH_3}")
    elseif(line MATCHES "^ +(-[A-Za-z0-9])( [^ -][^ ]*)? +(.*)$")
      set(short "${CMAKE_MATCH_1}")
      set(long "")
      set(argument "${CMAKE_MATCH_2}")
      set(text "${CMAKE_MATCH_3}")
    else()
      continue()  # not an option, or "--" alone, which ends them
    endif()
    # "=ARG", " ARG", or "[=ARG]" for an argument that may be left out.
    if(argument MATCHES "^\\[=(.*)]$")
      set(argument "${CMAKE_MATCH_1}")
    endif()
    string(REGEX REPLACE "^[ =]" "" argument "${argument}")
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
    message(FATAL_ERROR "${program} --help lists no options")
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
