// Keeps the C++ runtime's error-reporting machinery out of Setup.exe, which
// must stay small. Linked into the launcher stub only.
//
// - The default terminate handler prints the uncaught exception's type,
//   which links the C++ demangler and a printf (about 75 KB). The launcher
//   catches every exception itself (RunLauncher), so terminate can only mean
//   a broken invariant: abort.
// - The library's std::__throw_* helpers live in one object file that also
//   brings every standard exception class and a second std::string
//   implementation (about 85 KB). Defining the helpers the launcher uses
//   keeps that object out; each raises what the launcher reports anyway.
// If the link ever fails with a duplicate std::__throw_* symbol, the launcher
// started to use one more helper: add it here.
#include <bits/functexcept.h>

#include <cstdlib>
#include <new>

#include "vsk/exceptions.hpp"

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
void __throw_bad_alloc() {
  throw std::bad_alloc();
}
void __throw_bad_array_new_length() {
  throw std::bad_alloc();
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
