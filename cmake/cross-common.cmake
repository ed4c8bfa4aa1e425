# What the three cross toolchains share. The including file sets
# romlist_triple (the GNU triple of Debian's cross compiler) and
# romlist_qemu (the qemu-user program that runs the target's binaries).
# ROMLIST_GTEST_ROOT is the prefix where scripts/cross-test installed
# GoogleTest built for the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${romlist_triple}-gcc)
set(CMAKE_CXX_COMPILER ${romlist_triple}-g++)

set(romlist_sysroot /usr/${romlist_triple})
set(CMAKE_FIND_ROOT_PATH ${romlist_sysroot} ${ROMLIST_GTEST_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run the target's programs through qemu-user, with
# the target's libraries taken from Debian's cross sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${romlist_qemu} -L ${romlist_sysroot})

# GoogleTest is built with this file too: it must see off_t and time_t as
# wide as romlist and its tests see them (CMakeLists.txt asks for the same).
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
