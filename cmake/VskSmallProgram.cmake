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
# - compiles its own sources at -Os without exceptions, run-time type
#   information, unwind tables or compiler version strings (the engine for
#   small programs is built so too), each function in a section of its own,
#   links statically, drops
#   what nothing refers to (--gc-sections), strips the symbols and leaves
#   the link time out of the PE header (reproducible builds);
# - links vsk::engine and vsk_small_runtime.cpp, which keeps the C++
#   library's error reporting out (about 160 KB).
#
# So the program cannot catch: every failure, the engine's
# (vsk::Exception's classes), the C++ library's ("ELibraryError", with the
# library's text) and want of memory ("EOutOfMemory"), goes to the
# program's own definition of
#
#   [[noreturn]] void vsk::FailWithoutExceptions(const vsk::Exception&);
#
# which reports it, cleans up what it can and ends the process (the frames
# between the raise point and it never unwind: the system closes their
# handles when the process ends).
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
  target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections -fno-ident -flto
    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-asynchronous-unwind-tables>")
  # --no-insert-timestamp: a PE header without the link time, so that two
  # builds of one source give the same file. -flto: the program and the
  # engine (fat LTO objects) are optimised as one, which keeps only what
  # the program uses.
  target_link_options(${target} PRIVATE -static -s -Os -flto -flto-partition=one LINKER:--gc-sections
                      LINKER:--no-insert-timestamp)
endfunction()
