// The list of what an install wrote, kept beside Uninstall.exe as
// "Uninstall.lst": UTF-8 text, one line each, CRLF line ends:
//   HKLM or HKCU   (where the uninstall key is)
//   <Product>      (the key's name below ...\CurrentVersion\Uninstall)
//   <member name>  (one line per installed file, relative to the folder)
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

inline constexpr std::wstring_view kInstallListName = L"Uninstall.lst";
inline constexpr std::wstring_view kUninstallerName = L"Uninstall.exe";

struct InstallList {
  bool machine = false;  // the key is under HKLM
  std::wstring product;
  std::vector<std::wstring> files;
};

std::string FormatInstallList(const InstallList& list);
// Nothing when the text is no such list or names a file outside the folder
// (it lies in a folder its user may write to: it must not steer the
// uninstaller elsewhere).
std::optional<InstallList> ParseInstallList(std::string_view text);

}  // namespace vsk::installer
