# Small programs for 64-bit Windows: toolchain-mingw-x86_64.cmake with the
# "win32" thread-model compilers, as toolchain-mingw-i686-small.cmake does
# for the 32-bit product. For machines that cannot run 32-bit programs.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-x86_64.cmake)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
