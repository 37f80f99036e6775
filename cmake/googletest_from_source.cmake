# GoogleTest built here from its sources, where RECORDS_GTEST_SOURCE names
# them (the cross builds: a distribution's libgtest is for the build
# machine alone). Its targets have the names that find_package(GTest)
# gives (GTest::gtest, GTest::gmock, ...), and a find_package(GTest)
# anywhere after this finds them.
set(RECORDS_GTEST_SOURCE "" CACHE PATH "GoogleTest's sources, to build it here instead of finding it")
if(RECORDS_GTEST_SOURCE)
  # Built with its own warnings, not this project's.
  get_directory_property(project_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${RECORDS_GTEST_SOURCE}" googletest EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_options}")
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake" "set(GTest_FOUND TRUE)\n")
endif()
