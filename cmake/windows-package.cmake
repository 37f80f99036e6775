# The Windows build's zip (`cpack -G ZIP` in the build directory, as `make
# windows` runs it): both programs, the README, the licence and the manual
# pages as plain text, in one folder.
find_program(GROFF groff REQUIRED)
set(windows_docs "${PROJECT_BINARY_DIR}/docs")
file(MAKE_DIRECTORY "${windows_docs}")
set(manual_texts "")
foreach(page records records-dump)
  configure_file("${PROJECT_SOURCE_DIR}/docs/${page}.1" "${windows_docs}/${page}.1" @ONLY)
  # Plain text: no escape sequences, no overstruck bold or underlines.
  add_custom_command(OUTPUT "${windows_docs}/${page}.txt"
    COMMAND "${GROFF}" -man -Tutf8 -P-cbou "${windows_docs}/${page}.1" > "${windows_docs}/${page}.txt"
    DEPENDS "${windows_docs}/${page}.1" VERBATIM)
  list(APPEND manual_texts "${windows_docs}/${page}.txt")
endforeach()
add_custom_target(manual_texts ALL DEPENDS ${manual_texts})

install(TARGETS records records-dump RUNTIME DESTINATION .)
install(FILES ${manual_texts} "${PROJECT_SOURCE_DIR}/README.md" DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME records)
set(CPACK_PACKAGE_FILE_NAME "records-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_STRIP_FILES TRUE)
include(CPack)
