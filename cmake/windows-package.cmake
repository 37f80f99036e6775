# The Windows build's zip (`cpack -G ZIP` in the build directory, as `make
# windows` runs it): both programs, a README for Windows, the licence and
# the manual pages as plain text, in one folder; the texts with CRLF line
# ends.
find_program(GROFF groff REQUIRED)
set(windows_docs "${PROJECT_BINARY_DIR}/docs")
file(MAKE_DIRECTORY "${windows_docs}")
set(manual_texts "")
# The pages' text for Windows: its places and commands, and no word split
# at a line's end (by hyphenation, or after a hyphen of its own), so that
# Notepad's search finds each.
foreach(page records records-dump)
  configure_file("${PROJECT_SOURCE_DIR}/docs/${page}.1" "${windows_docs}/${page}.1" COPYONLY)
  # Plain text: no escape sequences, no overstruck bold or underlines.
  add_custom_command(OUTPUT "${windows_docs}/${page}.txt"
    COMMAND "${GROFF}" -man -Tutf8 -P-cbou -rHY=0 -rwindows=1 "${PROJECT_SOURCE_DIR}/cmake/windows-text.roff"
            "${windows_docs}/${page}.1" > "${windows_docs}/${page}.utf8"
    COMMAND "${CMAKE_COMMAND}" "-DIN=${windows_docs}/${page}.utf8" "-DOUT=${windows_docs}/${page}.txt"
            -P "${PROJECT_SOURCE_DIR}/cmake/crlf.cmake"
    DEPENDS "${windows_docs}/${page}.1" "${PROJECT_SOURCE_DIR}/cmake/crlf.cmake"
            "${PROJECT_SOURCE_DIR}/cmake/windows-text.roff" VERBATIM)
  list(APPEND manual_texts "${windows_docs}/${page}.txt")
endforeach()
add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
configure_file("${PROJECT_SOURCE_DIR}/docs/README-windows.txt" "${windows_docs}/README.txt" @ONLY
  NEWLINE_STYLE CRLF)

install(TARGETS records records-dump RUNTIME DESTINATION .)
install(FILES ${manual_texts} "${windows_docs}/README.txt" DESTINATION .)
# The licence holds no @: it is taken as it stands.
configure_file("${PROJECT_SOURCE_DIR}/LICENSE" "${windows_docs}/LICENSE.txt" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${windows_docs}/LICENSE.txt" DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME records)
set(CPACK_PACKAGE_FILE_NAME "records-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_STRIP_FILES TRUE)
include(CPack)
