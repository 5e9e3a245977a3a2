// Keeps the C++ library's error-reporting machinery out of a program built
// with vsk_small_program() (VskSmallProgram.cmake), which compiles this file
// into it.
//
// - The default terminate handler prints the uncaught exception's type,
//   which links the C++ demangler and a printf (about 75 KB). Here it aborts.
// - The library's std::__throw_* helpers for <stdexcept> and the core
//   language exceptions live in one object file that also brings every
//   <stdexcept> class and a second std::string implementation (about 85 KB).
//   Every helper of that object file is defined here, so that it is never
//   linked: those whose exceptions carry a text raise vsk::Exception
//   ("ELibraryError"), which an installer reports as it reports the
//   engine's failures; the others raise what the library would.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>
#include <typeinfo>

#include <vsk/exceptions.hpp>

namespace {

[[noreturn]] void RaiseLibraryFailure(const char* what) {
  throw vsk::Exception("ELibraryError", what != nullptr ? what : "C++ library failure");
}

}  // namespace

namespace __gnu_cxx {
void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx

namespace std {
void __throw_bad_exception() {
  throw std::bad_exception();
}
void __throw_bad_alloc() {
  throw std::bad_alloc();
}
void __throw_bad_array_new_length() {
  throw std::bad_array_new_length();
}
void __throw_bad_cast() {
  throw std::bad_cast();
}
void __throw_bad_typeid() {
  throw std::bad_typeid();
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
