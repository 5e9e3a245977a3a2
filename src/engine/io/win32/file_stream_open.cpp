// Opening a Win32 file stream by name: CreateFileW with the share modes the
// launcher and the engine rely on (the engine opens archives denying
// writers). Paths arrive as UTF-8 and become UTF-16 only here, so no
// character is lost to the system's ANSI code page. In an object file of its
// own: the launcher only adopts handles it opened itself and links none of
// this.
#include <windows.h>

#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/unicode.hpp"

namespace vsk {

namespace {

HANDLE OpenFile(const std::string& path, TFileMode mode) {
  // A name that is not UTF-8 names no file (it is not guessed at).
  const auto wide = Utf8ToWide(path);
  if (!wide || wide->find(L'\0') != std::wstring::npos) return INVALID_HANDLE_VALUE;
  switch (mode) {
    case TFileMode::OpenReadExclusive:
      return CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    case TFileMode::OpenReadShared:
      return CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    case TFileMode::Create:
      return CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    case TFileMode::CreateExclusive:
      // CREATE_NEW fails on any existing name, a symbolic link included.
      return CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  return INVALID_HANDLE_VALUE;
}
}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : path_(path), handle_(reinterpret_cast<std::intptr_t>(OpenFile(path, mode))) {
  if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE) {
    if (mode == TFileMode::Create || mode == TFileMode::CreateExclusive) Raise(EFCreateError(path));
    Raise(EFOpenError(path));
  }
}

}  // namespace vsk
