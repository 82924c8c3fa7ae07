# Cross build of trackrev.exe for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTRACKREV_TESTS=OFF
# GoogleTest is not packaged for this target: the .exe is tested by the Linux whole-program tests
# under Wine (.ci/windows.sh).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRACKREV_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Target triple prefix of the MinGW-w64 tools")
# The POSIX thread model: batch mode runs tracks on threads of their own, and g++ 12's win32 model
# has no std::thread (winpthread is linked in statically, below).
find_program(TRACKREV_MINGW_POSIX_GXX ${TRACKREV_MINGW_PREFIX}-g++-posix)
if(TRACKREV_MINGW_POSIX_GXX)
  set(CMAKE_C_COMPILER ${TRACKREV_MINGW_PREFIX}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${TRACKREV_MINGW_PREFIX}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${TRACKREV_MINGW_PREFIX}-gcc)
  set(CMAKE_CXX_COMPILER ${TRACKREV_MINGW_PREFIX}-g++)
endif()
set(CMAKE_RC_COMPILER ${TRACKREV_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRACKREV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's own printf family (C99 rounding and formats, like glibc) rather than the system DLL's,
# so that every number is printed as on Linux.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# One self-contained .exe: no libstdc++, libgcc or winpthread DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
