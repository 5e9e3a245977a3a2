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
  std::wstring key;          // the key's name: the product's identity
  std::wstring location;     // the install folder
  std::wstring uninstaller;  // full path of Uninstall.exe
  std::uint32_t size_kib = 0;
  // Shown in the "Apps" list; empty ones are not written (DisplayName:
  // the product's name then).
  std::wstring display_name;
  std::wstring display_icon;  // an absolute path, perhaps with ",<index>"
  std::wstring url_info_about;
  std::wstring help_link;
  std::wstring contact;
};

HKEY UninstallRoot(bool elevated);
std::wstring UninstallKeyPath(const std::wstring& product_name);

// A string value of the key `name`; empty when there is none.
std::wstring ReadUninstallValue(HKEY root, const std::wstring& name, const wchar_t* value);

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
