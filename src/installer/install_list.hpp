// The list of what an install wrote, kept beside Uninstall.exe as
// "Uninstall.lst": UTF-8 text, one line each, CRLF line ends:
//   HKLM or HKCU   (where the uninstall key is)
//   <Product>      (the key's name below ...\CurrentVersion\Uninstall)
//   <member name>  (one line per installed file, relative to the folder)
// and, in any place after the product, what the shell was given and the
// version installed, on lines a member name cannot begin with (":"):
//   :link:<absolute path of a .lnk file>
//   :folder:<absolute path of a Start-menu folder the install made>
//   :path:user:<folder> or :path:machine:<folder>   (the PATH entry added)
//   :version:<the product's version>
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

inline constexpr std::wstring_view kInstallListName = L"Uninstall.lst";
inline constexpr std::wstring_view kUninstallerName = L"Uninstall.exe";

// What an install added to the shell (shell_integration.hpp).
struct ShellRecord {
  std::vector<std::wstring> links;    // absolute paths of .lnk files
  std::vector<std::wstring> folders;  // made, outermost first
  bool path_machine = false;          // the entry is in the machine's PATH
  std::wstring path_entry;            // empty: none added
};

struct InstallList {
  bool machine = false;  // the key is under HKLM
  std::wstring product;  // the key's name
  std::vector<std::wstring> files;
  ShellRecord shell;
  std::wstring version;  // empty in lists of older installers
};

std::string FormatInstallList(const InstallList& list);
// Nothing when the text is no such list or names a file outside the folder
// (it lies in a folder its user may write to: it must not steer the
// uninstaller elsewhere).
std::optional<InstallList> ParseInstallList(std::string_view text);

}  // namespace vsk::installer
