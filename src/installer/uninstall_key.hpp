// The entry that lists an installed product in the system's "Apps" list:
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<Product>, under
// HKEY_LOCAL_MACHINE for an elevated install and HKEY_CURRENT_USER otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "product_info.hpp"

namespace vsk::installer {

struct UninstallEntry {
  ProductInfo product;
  std::wstring location;     // the install folder
  std::wstring uninstaller;  // full path of Uninstall.exe
  std::uint32_t size_kib = 0;
};

HKEY UninstallRoot(bool elevated);
std::wstring UninstallKeyPath(const std::wstring& product_name);

// False when the key or one of its values could not be written.
bool WriteUninstallKey(HKEY root, const UninstallEntry& entry);
void DeleteUninstallKey(HKEY root, const std::wstring& product_name);

}  // namespace vsk::installer
