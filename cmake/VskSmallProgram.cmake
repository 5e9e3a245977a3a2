# vsk_small_program(<target>): builds a Windows program against vsk::engine
# for size, as the launcher is built: every setup download carries the
# installer, and a static MinGW program that can throw starts at about
# 55 KB before any code of its own. The Windows SDK's CMake package
# (find_package(vsk)) and the source tree's Windows builds include this file.
#
# The project must be configured with a MinGW g++ of the "win32" thread
# model: the SDK's toolchain-mingw-<cpu>-small.cmake. For such a compiler
# find_package(vsk) gives the engine built for that runtime at -Os; the
# posix-model runtime would add about 32 KB of winpthread.
#
# What it does to <target>:
# - compiles its own sources at -Os, each function in a section of its own,
#   links statically and drops what nothing refers to (--gc-sections), and
#   strips the symbols;
# - links vsk::engine and vsk_small_runtime.cpp, which keeps two pieces of
#   the C++ library's error reporting out (about 160 KB): an exception that
#   nothing catches ends the program with abort() instead of printing its
#   type, and the C++ library's own errors (std::length_error,
#   std::out_of_range and the rest of <stdexcept>) are raised as
#   vsk::Exception with ClassName() "ELibraryError" and the library's text.
#   std::bad_alloc stays what it is.
include_guard(GLOBAL)

# TRUE in `out` when the C++ compiler is a MinGW g++ of the win32 thread
# model: the runtime that the size-optimised engine is built for.
function(vsk_compiler_has_small_runtime out)
  if(NOT DEFINED CACHE{VSK_CXX_THREAD_MODEL} OR
     NOT VSK_CXX_THREAD_MODEL_COMPILER STREQUAL "${CMAKE_CXX_COMPILER}")
    set(model "")
    if(CMAKE_CXX_COMPILER)
      execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -v
                      OUTPUT_VARIABLE version ERROR_VARIABLE version RESULT_VARIABLE status)
      if(status EQUAL 0 AND version MATCHES "Thread model: ([A-Za-z0-9]+)")
        set(model ${CMAKE_MATCH_1})
      endif()
    endif()
    set(VSK_CXX_THREAD_MODEL "${model}" CACHE INTERNAL "Thread model of the C++ compiler")
    set(VSK_CXX_THREAD_MODEL_COMPILER "${CMAKE_CXX_COMPILER}" CACHE INTERNAL
        "The compiler VSK_CXX_THREAD_MODEL belongs to")
  endif()
  if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND VSK_CXX_THREAD_MODEL STREQUAL "win32")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(vsk_small_program target)
  vsk_compiler_has_small_runtime(small)
  if(NOT small)
    message(FATAL_ERROR
      "vsk_small_program(${target}): ${CMAKE_CXX_COMPILER} is no MinGW g++ of the win32 "
      "thread model. Configure with the vsk Windows SDK's "
      "lib/cmake/vsk/toolchain-mingw-i686-small.cmake (x86_64 for 64-bit Windows).")
  endif()
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/vsk_small_runtime.cpp")
  target_link_libraries(${target} PRIVATE vsk::engine)
  target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -static -s LINKER:--gc-sections)
endfunction()
