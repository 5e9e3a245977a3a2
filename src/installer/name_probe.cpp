#include "name_probe.hpp"

#include <windows.h>

#include "files.hpp"

namespace vsk::installer {
namespace {

bool IsAscii(wchar_t c) {
  return c < 0x80;
}

// The folder probe files go into: the Windows folder's Temp for an elevated
// run (never a folder the user's environment names), the user's otherwise.
std::wstring ProbeFolder(bool elevated) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length =
      elevated ? GetWindowsDirectoryW(buffer, MAX_PATH) : GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return {};
  std::wstring folder(buffer, length);
  while (!folder.empty() && folder.back() == L'\\')
    folder.pop_back();
  if (elevated) folder += L"\\Temp";
  return folder;
}

}  // namespace

bool NameProbe::CanStore(std::wstring_view name) {
  // Characters of `name` not yet proven, probed in file names of at most
  // kPerProbe characters (well within a name's 255). A surrogate pair stays
  // whole: half of one is no character any system stores.
  constexpr std::size_t kPerProbe = 64;
  std::wstring pending;
  for (std::size_t i = 0; i < name.size();) {
    const bool pair =
        i + 1 < name.size() && IS_HIGH_SURROGATE(name[i]) && IS_LOW_SURROGATE(name[i + 1]);
    const std::wstring_view character = name.substr(i, pair ? 2 : 1);
    i += character.size();
    if (IsAscii(character[0]) || proven_.find(character) != std::wstring::npos ||
        pending.find(character) != std::wstring::npos) {
      continue;
    }
    pending += character;
    if (pending.size() >= kPerProbe) {
      if (!ProbeFile(pending)) return false;
      proven_ += pending;
      pending.clear();
    }
  }
  if (pending.empty()) return true;
  if (!ProbeFile(pending)) return false;
  proven_ += pending;
  return true;
}

bool NameProbe::ProbeFile(std::wstring_view characters) {
  if (folder_.empty()) folder_ = ProbeFolder(elevated_);
  // A new file of the process's own, deleted when closed: nothing there is
  // opened, overwritten or left behind. A folder that cannot be used at all
  // proves nothing either way; the install then finds out as it writes.
  const std::wstring path = Cat({folder_, L"\\vsk-probe-", Decimal(GetCurrentProcessId()), L"-",
                                 Decimal(++probes_made_), L"-", characters});
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return true;
  }
  // Access denied or a missing folder say nothing about the name.
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace vsk::installer
