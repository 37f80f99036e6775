# 64-bit Arm, little-endian, without SSE2: records-dump's scans take their
# plain path. `cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64.cmake`, or
# `make test-cross ARCH=aarch64`.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RECORDS_CROSS_TRIPLET aarch64-linux-gnu)
set(RECORDS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
