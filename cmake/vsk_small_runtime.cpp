// The ends of the C++ runtime for a program built with vsk_small_program()
// (VskSmallProgram.cmake), which compiles this file into it, and for
// Setup.exe, which is built the same way. Such a program
// and the engine it links are built without exceptions, so that they carry
// neither the unwinder nor unwind tables (about 65 KB). Every failure, the
// engine's, the C++ library's and want of memory, goes through vsk::Raise
// to the program's vsk::FailWithoutExceptions, which never returns.
//
// - operator new: the library's throws std::bad_alloc, which would link the
//   exception machinery back in. Want of memory raises "EOutOfMemory".
// - The library's std::__throw_* helpers live in one object file that also
//   brings every <stdexcept> class and a second std::string implementation
//   (about 85 KB). Every helper of that object file is defined here, so that
//   it is never linked: each raises vsk::Exception, "ELibraryError" with the
//   library's text, or "EOutOfMemory".
// - The default terminate handler prints the type of an uncaught exception,
//   which links the C++ demangler and a printf (about 75 KB). Here it aborts.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

#include <vsk/exceptions.hpp>

namespace {

[[noreturn]] void RaiseLibraryFailure(const char* what) {
  vsk::Raise(vsk::Exception("ELibraryError", what != nullptr ? what : "C++ library failure"));
}

// Both texts fit the strings' in-place buffer (15 characters), so raising
// this allocates nothing.
[[noreturn]] void RaiseOutOfMemory() {
  vsk::Raise(vsk::Exception("EOutOfMemory", "Out of memory"));
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  RaiseOutOfMemory();
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() {
  RaiseLibraryFailure("std::bad_exception");
}
void __throw_bad_alloc() {
  RaiseOutOfMemory();
}
void __throw_bad_array_new_length() {
  RaiseOutOfMemory();
}
void __throw_bad_cast() {
  RaiseLibraryFailure("std::bad_cast");
}
void __throw_bad_typeid() {
  RaiseLibraryFailure("std::bad_typeid");
}
void __throw_logic_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_domain_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_invalid_argument(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_length_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_out_of_range(const char* what) {
  RaiseLibraryFailure(what);
}
// `what` is a printf format; the library's own text, unformatted, is enough
// to tell which check failed.
void __throw_out_of_range_fmt(const char* what, ...) {
  RaiseLibraryFailure(what);
}
void __throw_bad_function_call() {
  RaiseLibraryFailure("empty std::function called");
}
void __throw_runtime_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_range_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_overflow_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_underflow_error(const char* what) {
  RaiseLibraryFailure(what);
}
}  // namespace std
