# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The product is
# the 32-bit build (toolchain-mingw-i686.cmake); this one exists so that the
# Windows code is still tested under Wine on machines that cannot run 32-bit
# programs at all (a kernel with its 32-bit emulation switched off), where
# only Wine's 64-bit loader starts.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# As in toolchain-mingw-i686.cmake: CMAKE_PREFIX_PATH entries, and the SDK
# this file was installed with, are roots to search as well.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/vskConfig.cmake")
  get_filename_component(vsk_sdk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${vsk_sdk_prefix}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine's 64-bit loader, named directly: the `wine` wrapper prefers the
# 32-bit loader whenever it is installed, even where it cannot start.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
