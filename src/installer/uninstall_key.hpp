// The entry that lists an installed product in the system's "Apps" list:
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<Product>, under
// HKEY_LOCAL_MACHINE for an elevated install and HKEY_CURRENT_USER otherwise.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product_info.hpp"

namespace vsk::installer {

struct UninstallEntry {
  const ProductInfo& product;
  std::wstring location;     // the install folder
  std::wstring uninstaller;  // full path of Uninstall.exe
  std::uint32_t size_kib = 0;
};

HKEY UninstallRoot(bool elevated);
std::wstring UninstallKeyPath(const std::wstring& product_name);

// False when the key or one of its values could not be written.
bool WriteUninstallKey(HKEY root, const UninstallEntry& entry);
void DeleteUninstallKey(HKEY root, const std::wstring& product_name);

// Every value of a key as it stands, so that a reinstall that fails after
// it rewrote the key can put back the earlier install's.
struct SavedKey {
  struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
  };
  std::vector<Value> values;
};
// Nothing when there is no such key.
std::optional<SavedKey> SaveUninstallKey(HKEY root, const std::wstring& product_name);
// Replaces the key, whatever it holds now, with `saved`.
void RestoreUninstallKey(HKEY root, const std::wstring& product_name, const SavedKey& saved);

}  // namespace vsk::installer
