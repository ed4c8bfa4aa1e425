# IBM Z, 64-bit and big-endian: every byte-order assumption shows here.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(romlist_triple s390x-linux-gnu)
set(romlist_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
