// vskarc keeps every path as a UTF-8 string, as the engine's file streams
// take them. std::filesystem gets them through char8_t strings, so that on
// Windows it reaches the system as UTF-16 instead of through the ANSI code
// page, which cannot hold every name.
#pragma once

#include <filesystem>
#include <string>

namespace vsk::tools {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace vsk::tools
