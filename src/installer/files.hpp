// Small file-system helpers over the wide Windows API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk::installer {

// The running program's own path.
std::wstring OwnPath();
// "C:\a\b.exe" -> "C:\a"; "b.exe" -> "".
std::wstring FolderOf(std::wstring_view path);
// "C:\a\b.exe" -> "b.exe".
std::wstring_view FileNameOf(std::wstring_view path);

bool IsFolder(const std::wstring& path);
bool IsFile(const std::wstring& path);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::wstring& path);
// Creates or replaces `path` with `bytes`.
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);

// Removes the folders of `relative` (a file name below `root`) that are now
// empty, deepest first; `root` itself is never removed here.
void RemoveEmptyFolders(const std::wstring& root, std::wstring_view relative);

}  // namespace vsk::installer
