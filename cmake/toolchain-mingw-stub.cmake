# Builds the launcher stub alone, for size: MinGW-w64's "win32" thread-model
# compilers, whose runtime needs no winpthreads (the posix-model runtime
# pulls about 40 KB of it into every program that can throw). Used only by
# the launcher's own sub-build (src/launcher/CMakeLists.txt), with
# VSK_STUB_PROCESSOR set to i686 or x86_64.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VSK_STUB_PROCESSOR)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VSK_STUB_PROCESSOR})

set(CMAKE_C_COMPILER ${VSK_STUB_PROCESSOR}-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER ${VSK_STUB_PROCESSOR}-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER ${VSK_STUB_PROCESSOR}-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VSK_STUB_PROCESSOR}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
