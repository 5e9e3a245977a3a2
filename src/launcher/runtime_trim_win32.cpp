// Setup.exe's ends of the C++ runtime: it is built without exceptions (see
// the top-level CMakeLists.txt), and every failure, the engine's, the C++
// library's and want of memory, ends in EndWithFailure. Linked into the
// launcher stub only.
//
// - FailWithoutExceptions: where the engine and the launcher raise.
// - operator new and delete: the library's operator new throws bad_alloc,
//   which would link the whole exception machinery back in.
// - The library's std::__throw_* helpers live in one object file that also
//   brings every standard exception class and a second std::string
//   implementation (about 85 KB). Defining the helpers the launcher uses
//   keeps that object out; each ends the run with the report it had before.
// - The default terminate handler prints the uncaught exception's type,
//   which links the C++ demangler and a printf (about 75 KB): abort.
// If the link ever fails with a duplicate std::__throw_* symbol, the launcher
// started to use one more helper: add it here.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

#include "main_flow.hpp"
#include "platform_win32.hpp"
#include "vsk/exceptions.hpp"

namespace vsk {
void FailWithoutExceptions(const Exception& failure) {
  launcher::EndWithFailure(launcher::ReportOf(failure));
}
}  // namespace vsk

namespace {

[[noreturn]] void RaiseLibraryFailure(const char* what) {
  vsk::Raise(vsk::Exception("ELibraryError", what != nullptr ? what : "C++ library failure"));
}

[[noreturn]] void RunOutOfMemory() {
  vsk::launcher::EndWithFailure(vsk::launcher::OutOfMemoryReport());
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  RunOutOfMemory();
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
void __throw_bad_alloc() {
  RunOutOfMemory();
}
void __throw_bad_array_new_length() {
  RunOutOfMemory();
}
void __throw_length_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_logic_error(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_out_of_range(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_out_of_range_fmt(const char* what, ...) {
  RaiseLibraryFailure(what);
}
void __throw_invalid_argument(const char* what) {
  RaiseLibraryFailure(what);
}
void __throw_bad_function_call() {
  RaiseLibraryFailure("empty std::function called");
}
}  // namespace std
