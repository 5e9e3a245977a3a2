# Cross-compiles for 32-bit Windows with Debian's MinGW-w64. The -posix
# compiler variants provide std::thread/std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
# Libraries and packages are searched only below the roots, never on the
# build machine. Prefixes named on CMAKE_PREFIX_PATH hold Windows packages
# too, so each is a root of its own; and when this file is the copy that the
# vsk Windows SDK installs (<sdk>/lib/cmake/vsk, beside vskConfig.cmake),
# the SDK is one, so that find_package(vsk) finds it without more options.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/vskConfig.cmake")
  get_filename_component(vsk_sdk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${vsk_sdk_prefix}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program runs on a bare Windows: no MinGW runtime DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest starts Windows test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
