#include "upgrade.hpp"

#include <windows.h>

#include "files.hpp"
#include "uninstall_key.hpp"

namespace vsk::installer {
namespace {

// How long the other installer's uninstall may take, and how long its key
// may outlive it (an uninstaller that hands the work to a copy of itself
// ends before the work is done), in milliseconds.
constexpr DWORD kMigrationTimeout = 10 * 60 * 1000;
constexpr DWORD kKeyGoneTimeout = 60 * 1000;

bool KeyExists(HKEY root, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, UninstallKeyPath(name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The next part of a dotted version from `at` on, and `at` past its dot.
std::wstring_view NextPart(std::wstring_view version, std::size_t& at) {
  const std::size_t end = std::min(version.find(L'.', at), version.size());
  const std::wstring_view part = at < version.size() ? version.substr(at, end - at) : L"";
  at = end + 1;
  return part;
}

bool IsNumber(std::wstring_view part) {
  return !part.empty() && part.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

}  // namespace

std::optional<EarlierInstall> FindEarlierInstall(const std::wstring& identity, bool elevated) {
  const HKEY root = UninstallRoot(elevated);
  EarlierInstall earlier{ReadUninstallValue(root, identity, L"InstallLocation"),
                         ReadUninstallValue(root, identity, L"DisplayVersion")};
  if (earlier.location.empty()) return std::nullopt;
  return earlier;
}

int CompareVersions(std::wstring_view a, std::wstring_view b) {
  std::size_t at_a = 0;
  std::size_t at_b = 0;
  while (at_a < a.size() || at_b < b.size()) {
    std::wstring_view part_a = NextPart(a, at_a);
    std::wstring_view part_b = NextPart(b, at_b);
    if (IsNumber(part_a) && IsNumber(part_b)) {
      // Numbers compare by their digits without leading zeros: no overflow.
      while (part_a.size() > 1 && part_a.front() == L'0')
        part_a.remove_prefix(1);
      while (part_b.size() > 1 && part_b.front() == L'0')
        part_b.remove_prefix(1);
      if (part_a.size() != part_b.size()) return part_a.size() < part_b.size() ? -1 : 1;
    } else {
      if (part_a.empty()) part_a = L"0";
      if (part_b.empty()) part_b = L"0";
    }
    if (const int order = part_a.compare(part_b); order != 0) return order < 0 ? -1 : 1;
  }
  return 0;
}

bool MigrateFrom(const std::wstring& key, bool elevated, std::wstring& problem) {
  for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // Any program of the user can write the user's keys: an elevated run
    // that started a command from there would run it as an administrator.
    if (elevated && root == HKEY_CURRENT_USER) continue;
    if (!KeyExists(root, key)) continue;
    std::wstring command = ReadUninstallValue(root, key, L"QuietUninstallString");
    if (command.empty()) {
      command = ReadUninstallValue(root, key, L"UninstallString");
      if (!command.empty()) command += L" /S";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    DWORD exit_code = 1;
    if (!command.empty() && CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                           nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      if (WaitForSingleObject(process.hProcess, kMigrationTimeout) != WAIT_OBJECT_0 ||
          !GetExitCodeProcess(process.hProcess, &exit_code)) {
        exit_code = 1;
      }
      CloseHandle(process.hProcess);
    }
    for (DWORD waited = 0; exit_code == 0 && KeyExists(root, key) && waited < kKeyGoneTimeout;
         waited += 100)
      Sleep(100);
    if (exit_code != 0 || KeyExists(root, key)) {
      problem = Cat({L"The earlier installation (", key, L") could not be removed: \"", command,
                     L"\" ended with ", Decimal(exit_code), L"."});
      return false;
    }
  }
  return true;
}

}  // namespace vsk::installer
