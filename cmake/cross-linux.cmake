# What the cross toolchain files share: Debian's cross compiler for the
# triplet RECORDS_CROSS_TRIPLET, its libraries under /usr/TRIPLET, and
# qemu's user-mode emulator RECORDS_QEMU to run what is built, for the tests
# (CTest starts each test program through it, and RECORDS_TEST_WRAPPER hands
# it to the programs those start). GoogleTest is built for the target from
# the sources that libgtest-dev installs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${RECORDS_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RECORDS_CROSS_TRIPLET}-g++)
set(RECORDS_CROSS_SYSROOT /usr/${RECORDS_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${RECORDS_CROSS_SYSROOT})
# Programs (Python, gzip) are the build machine's; libraries, headers and
# packages the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RECORDS_QEMU} -L ${RECORDS_CROSS_SYSROOT})
set(RECORDS_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
