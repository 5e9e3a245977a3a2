# Cross-compiles small programs for 32-bit Windows, such as the installer
# every setup download carries: the toolchain of toolchain-mingw-i686.cmake
# with MinGW-w64's "win32" thread-model compilers, whose runtime needs no
# winpthread (the posix-model runtime pulls about 32 KB of it into every
# program that can throw). That runtime lacks std::thread and std::mutex, so
# find_package(vsk) offers the engine built for it and no vsk::writer; the
# program calls vsk_small_program() (VskSmallProgram.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
