/*
 * Writes, reads, deletes and snapshots the product's entry under the Uninstall key, in the hive
 * that UninstallRoot picks. WriteUninstallKey creates the key and fills it from an UninstallEntry.
 * SaveUninstallKey copies every value of an existing key into a SavedKey, and RestoreUninstallKey
 * deletes the key and writes those values back, so a caller can save before rewriting and restore
 * after a failure.
 */
#include "uninstall_key.hpp"

#include <utility>

#include "files.hpp"

namespace vsk::installer {
namespace {

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
  // REG_SZ data counts the terminating NUL: "abc" is 4 characters, 8 bytes.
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
  return Cat({L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\", product_name});
}

std::wstring ReadUninstallValue(HKEY root, const std::wstring& name, const wchar_t* value) {
  // RegGetValueW, unlike RegQueryValueExW, terminates what it reads.
  const std::wstring path = UninstallKeyPath(name);
  // With no buffer, this call only reports the needed size in bytes, terminator included.
  DWORD size = 0;
  if (RegGetValueW(root, path.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  // If the value grows between the two calls, the second call fails and the result is empty.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, path.c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // Cuts the text at its first NUL, dropping the terminator and anything after it.
  text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
  return text;
}

bool WriteUninstallKey(HKEY root, const UninstallEntry& entry) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, UninstallKeyPath(entry.key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The path is quoted so that spaces in it do not split the command; the quiet form adds /S.
  const std::wstring command = Cat({L"\"", entry.uninstaller, L"\""});
  bool written = true;
  // Optional values are written only when non-empty; `&=` does not short-circuit, so a failure
  // here still lets the others be tried.
  for (const auto& [name, value] : {std::pair{L"DisplayIcon", &entry.display_icon},
                                    {L"URLInfoAbout", &entry.url_info_about},
                                    {L"HelpLink", &entry.help_link},
                                    {L"Contact", &entry.contact}}) {
    if (!value->empty()) written &= SetString(key, name, *value);
  }
  // The required values stop at the first failure, which leaves the key partly written; it is
  // closed either way.
  written = written &&
            SetString(key, L"DisplayName",
                      entry.display_name.empty() ? entry.product.name : entry.display_name) &&
            SetString(key, L"DisplayVersion", entry.product.version) &&
            SetString(key, L"Publisher", entry.product.publisher) &&
            SetString(key, L"InstallLocation", entry.location) &&
            SetString(key, L"UninstallString", command) &&
            SetString(key, L"QuietUninstallString", Cat({command, L" /S"})) &&
            SetNumber(key, L"EstimatedSize", entry.size_kib) && SetNumber(key, L"NoModify", 1) &&
            SetNumber(key, L"NoRepair", 1);
  RegCloseKey(key);
  return written;
}

void DeleteUninstallKey(HKEY root, const std::wstring& product_name) {
  RegDeleteKeyW(root, UninstallKeyPath(product_name).c_str());
}

std::optional<SavedKey> SaveUninstallKey(HKEY root, const std::wstring& product_name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, UninstallKeyPath(product_name).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD count = 0;
  // These maxima size the buffers once, so every value enumerated below fits.
  DWORD longest_name = 0;  // in characters, without the terminating zero
  DWORD largest_data = 0;  // in bytes
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longest_name,
                   &largest_data, nullptr, nullptr);
  SavedKey saved;
  std::wstring name(longest_name + 1, L'\0');
  for (DWORD index = 0; index < count; ++index) {
    SavedKey::Value value;
    value.data.resize(largest_data);
    // In: the buffer's size in characters, terminator included. Out: the name's length without it.
    DWORD name_length = longest_name + 1;
    DWORD data_size = largest_data;
    if (RegEnumValueW(key, index, name.data(), &name_length, nullptr, &value.type,
                      value.data.data(), &data_size) != ERROR_SUCCESS) {
      // A value that cannot be read is left out of the snapshot rather than failing the whole
      // save.
      continue;
    }
    value.name.assign(name.data(), name_length);
    value.data.resize(data_size);
    saved.values.push_back(std::move(value));
  }
  RegCloseKey(key);
  return saved;
}

void RestoreUninstallKey(HKEY root, const std::wstring& product_name, const SavedKey& saved) {
  // Deleting first means values written after the save do not survive the restore.
  DeleteUninstallKey(root, product_name);
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, UninstallKeyPath(product_name).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Each value is written back as it was saved; a failed write is ignored.
  for (const SavedKey::Value& value : saved.values) {
    RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                   static_cast<DWORD>(value.data.size()));
  }
  RegCloseKey(key);
}

}  // namespace vsk::installer
