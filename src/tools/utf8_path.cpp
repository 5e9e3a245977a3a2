#include "utf8_path.hpp"

#ifdef _WIN32
#include <windows.h>

#include "vsk/unicode.hpp"
#endif

namespace vsk::tools {

#ifdef _WIN32
std::optional<std::string> ArchiveNameFromUtf8(const std::string& name) {
  const auto wide = Utf8ToWide(name);
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  const int length = static_cast<int>(wide->size());
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), length, nullptr,
                                       0, nullptr, &lost);
  if (size <= 0 || lost) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), length, out.data(), size, nullptr,
                      &lost);
  if (lost) return std::nullopt;
  return out;
}

std::optional<std::string> Utf8FromArchiveName(const std::string& name) {
  if (name.empty()) return std::string();
  const int length = static_cast<int>(name.size());
  const int size =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), length, wide.data(), size) !=
      size) {
    return std::nullopt;
  }
  return WideToUtf8(wide);
}
#else
std::optional<std::string> ArchiveNameFromUtf8(const std::string& name) {
  return name;
}

std::optional<std::string> Utf8FromArchiveName(const std::string& name) {
  return name;
}
#endif

}  // namespace vsk::tools
