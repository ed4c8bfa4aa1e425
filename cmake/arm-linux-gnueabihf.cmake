# 32-bit ARM, hard-float (a Raspberry Pi with a 32-bit system): 32-bit long,
# size_t and pointers.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(romlist_triple arm-linux-gnueabihf)
set(romlist_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
