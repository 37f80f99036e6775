# IBM Z, 64-bit and big-endian: the list file's count is little-endian all
# the same. `cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x.cmake`, or
# `make test-cross ARCH=s390x`.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(RECORDS_CROSS_TRIPLET s390x-linux-gnu)
set(RECORDS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
