# 64-bit ARM (a Raspberry Pi with a 64-bit system), little-endian.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(romlist_triple aarch64-linux-gnu)
set(romlist_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
