# CMake toolchain file: 64-bit Windows, cross-compiled with Debian's MinGW-w64
# compilers in their POSIX-thread variant (std::thread and std::mutex, which
# Qt uses, need it). Used for Qt itself and for Kelvaron's Windows build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVARON_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVARON_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVARON_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVARON_MINGW_TRIPLE}-windres)

# Headers, libraries and CMake packages come from the MinGW sysroot (and the
# prefixes added to CMAKE_FIND_ROOT_PATH, such as the Windows Qt), never from
# the Linux system; programs are the build machine's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KELVARON_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
