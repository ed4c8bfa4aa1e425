# Windows, 64-bit, with Debian's mingw-w64 cross compiler in its POSIX
# threads variant (g++-mingw-w64-x86-64-posix: std::thread and the C++
# runtime's locks need it). Every program links its runtime in statically
# (-static: libstdc++, libgcc, winpthread), so romlist.exe needs nothing
# beside Windows' own DLLs. scripts/windows-test builds with it and runs the
# programs under Wine, which is also the emulator ctest and the test
# discovery use.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(romlist_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${romlist_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${romlist_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${romlist_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${romlist_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(romlist_wine wine)
if(romlist_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${romlist_wine})
endif()
