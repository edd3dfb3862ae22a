# 32-bit Windows programs from mingw-w64, run under Wine when tested.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix compilers: the win32 thread model has no std::thread.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Runs test programs (and test discovery) in the project's own Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# The oldest Windows that runs the programs, Windows 7 (6.1), in every PE header as its
# subsystem and OS version, so that an older Windows refuses a program with its own
# message rather than with a missing entry point once it runs. The imports need Vista
# (the SRW locks, condition variables, SetFileInformationByHandle,
# GetFinalPathNameByHandleW, GetTickCount64), and sfdfix's listing of a folder takes
# FindExInfoBasic, which Vista refuses as a wrong parameter; the headers are compiled
# for 7 (_WIN32_WINNT 0x0601). Windows 7's KnownDLLs are the DLLs the programs may
# import (tests/dist/ShippedProgramsTest.cpp).
#
# Beside ASLR and DEP (ld's defaults): TERMINAL_SERVER_AWARE, and NO_SEH, which is true
# of these programs: the compiler unwinds C++ exceptions with DWARF-2 tables, and no code
# of theirs registers a handler through %fs:0 (both checked on the shipped zip). ld 2.40
# writes no load-configuration directory, so neither SafeSEH nor CFG can be asked for.
# A plain variable, which CMakeLists.txt adds to every link: CMake caches
# CMAKE_EXE_LINKER_FLAGS_INIT at the first configure, and an edit of it would reach no
# build made before.
set(PALVORIN_PE_LINK_OPTIONS
  "LINKER:--major-subsystem-version,6,--minor-subsystem-version,1,--major-os-version,6,--minor-os-version,1"
  "LINKER:--tsaware,--no-seh")
