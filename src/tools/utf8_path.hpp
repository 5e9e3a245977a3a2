// vskarc keeps every path as a UTF-8 string, as the engine's file streams
// take them. std::filesystem gets them through char8_t strings, so that on
// Windows it reaches the system as UTF-16 instead of through the ANSI code
// page, which cannot hold every name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vsk::tools {

inline std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A member name as archives store it: 8-bit text in the system code page,
// which installers read it in. On Windows the UTF-8 name is converted to the
// ANSI code page (identical bytes for every name that page can hold);
// nothing when it holds a character the page lacks. Elsewhere names are the
// file system's bytes, unchanged.
std::optional<std::string> ArchiveNameFromUtf8(const std::string& name);

// The other way: a stored member name as UTF-8, for paths and printing. On
// Windows from the ANSI code page (nothing for bytes that page does not
// define); elsewhere the bytes unchanged.
std::optional<std::string> Utf8FromArchiveName(const std::string& name);

}  // namespace vsk::tools
