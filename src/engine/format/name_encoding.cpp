#include "vsk/name_encoding.hpp"

#include "vsk/unicode.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vsk {

#ifdef _WIN32
namespace {

// MB_ERR_INVALID_CHARS: a byte the code page leaves undefined refuses the
// name instead of becoming U+FFFD, which would merge distinct names.
std::optional<std::wstring> WideFromAnsi(std::string_view name) {
  if (name.empty()) return std::wstring();
  const int length = static_cast<int>(name.size());
  const int size =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), size) !=
      size) {
    return std::nullopt;
  }
  return wide;
}

// WC_NO_BEST_FIT_CHARS: no look-alike stands in for a missing character,
// so a name either survives exactly or is refused.
std::optional<std::string> AnsiFromWide(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr,
                                       0, nullptr, &lost);
  if (size <= 0 || lost) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, out.data(), size, nullptr,
                      &lost);
  if (lost) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::wstring> MemberNameToWide(std::string_view name, NameEncoding encoding) {
  return encoding == NameEncoding::kUtf8 ? Utf8ToWide(name) : WideFromAnsi(name);
}

std::optional<std::string> MemberNameToUtf8(std::string_view name, NameEncoding encoding) {
  const auto wide = MemberNameToWide(name, encoding);
  if (!wide) return std::nullopt;
  return WideToUtf8(*wide);
}

std::optional<std::string> MemberNameFromUtf8(std::string_view utf8, NameEncoding encoding) {
  const auto wide = Utf8ToWide(utf8);
  if (!wide) return std::nullopt;
  if (encoding == NameEncoding::kUtf8) return std::string(utf8);
  return AnsiFromWide(*wide);
}
#else
std::optional<std::string> MemberNameToUtf8(std::string_view name, NameEncoding encoding) {
  if (encoding == NameEncoding::kUtf8 && !Utf8ToUtf16(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> MemberNameFromUtf8(std::string_view utf8, NameEncoding encoding) {
  if (encoding == NameEncoding::kUtf8 && !Utf8ToUtf16(utf8)) return std::nullopt;
  return std::string(utf8);
}
#endif

}  // namespace vsk
