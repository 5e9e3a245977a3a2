#include "uninstall_key.hpp"

namespace vsk::installer {
namespace {

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

bool SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value) == ERROR_SUCCESS;
}

}  // namespace

HKEY UninstallRoot(bool elevated) {
  return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

std::wstring UninstallKeyPath(const std::wstring& product_name) {
  return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product_name;
}

bool WriteUninstallKey(HKEY root, const UninstallEntry& entry) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, UninstallKeyPath(entry.product.name).c_str(), 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring command = L"\"" + entry.uninstaller + L"\"";
  const bool written = SetString(key, L"DisplayName", entry.product.name) &&
                       SetString(key, L"DisplayVersion", entry.product.version) &&
                       SetString(key, L"Publisher", entry.product.publisher) &&
                       SetString(key, L"InstallLocation", entry.location) &&
                       SetString(key, L"UninstallString", command) &&
                       SetString(key, L"QuietUninstallString", command + L" /S") &&
                       SetNumber(key, L"EstimatedSize", entry.size_kib) &&
                       SetNumber(key, L"NoModify", 1) && SetNumber(key, L"NoRepair", 1);
  RegCloseKey(key);
  return written;
}

void DeleteUninstallKey(HKEY root, const std::wstring& product_name) {
  RegDeleteKeyW(root, UninstallKeyPath(product_name).c_str());
}

}  // namespace vsk::installer
