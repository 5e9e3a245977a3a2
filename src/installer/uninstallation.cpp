#include "uninstallation.hpp"

#include <windows.h>

#include <vsk/unicode.hpp>

#include "files.hpp"
#include "install_list.hpp"
#include "product_info.hpp"
#include "uninstall_key.hpp"

namespace vsk::installer {
namespace {

constexpr wchar_t kTitle[] = L"Uninstall";
// How long the clean-up copy waits for Uninstall.exe to end, in 100 ms steps.
constexpr int kCleanUpAttempts = 300;

// Starts a copy of this program from the temporary folder that deletes
// `uninstaller` once this process has ended. When no copy can be started,
// an elevated run leaves the deletion to the next restart.
void ScheduleRemovalOf(const std::wstring& uninstaller) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t copy[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  bool started = false;
  if (length > 0 && length <= MAX_PATH && GetTempFileNameW(folder, L"VSU", 0, copy) != 0) {
    if (CopyFileW(uninstaller.c_str(), copy, FALSE)) {
      std::wstring command = L"\"" + std::wstring(copy) + L"\" \"/CLEANUP=" + uninstaller + L"\"";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      // No handle is inherited: whoever waits for this process's output
      // must not wait for the copy as well.
      started = CreateProcessW(copy, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder,
                               &startup, &process) != 0;
      if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    }
    if (!started) DeleteFileW(copy);
  }
  if (!started) MoveFileExW(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

int Uninstallation::Run() {
  const std::wstring self = OwnPath();
  const std::wstring folder = FolderOf(self);
  const std::wstring list_path = folder + L"\\" + std::wstring(kInstallListName);
  const auto text = ReadWholeFile(list_path);
  if (!text) Fail(L"Cannot read " + list_path + L": nothing was removed.");
  const auto list = ParseInstallList(*text);
  if (!list) Fail(list_path + L" is damaged: nothing was removed.");
  if (!silent_ &&
      MessageBoxW(nullptr, (L"Remove " + list->product + L" and all of its files?").c_str(), kTitle,
                  MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return kExitCancelled;
  }
  InstallList left{list->machine, list->product, {}};
  for (const std::wstring& name : list->files) {
    const std::wstring path = folder + L"\\" + name;
    if (!DeleteFileW(path.c_str()) && IsFile(path)) {
      left.files.push_back(name);
      continue;
    }
    RemoveEmptyFolders(folder, name);
  }
  if (!left.files.empty()) {
    // Whatever is still there stays listed, so that another run can finish.
    WriteWholeFile(list_path, FormatInstallList(left));
    Fail(L"Some files could not be removed, among them " + folder + L"\\" + left.files.front());
  }
  DeleteFileW(list_path.c_str());
  DeleteUninstallKey(UninstallRoot(list->machine), list->product);
  ScheduleRemovalOf(self);
  if (!silent_) {
    MessageBoxW(nullptr, (list->product + L" has been removed.").c_str(), kTitle,
                MB_OK | MB_ICONINFORMATION);
  }
  return kExitSucceeded;
}

void Uninstallation::Fail(const vsk::Exception& failure) {
  Fail(vsk::Utf8ToWide(failure.ClassName() + ": " + failure.Message()).value_or(L"?"));
}

void Uninstallation::Fail(const std::wstring& message) {
  OutputDebugStringW(message.c_str());
  if (!silent_) MessageBoxW(nullptr, message.c_str(), kTitle, MB_OK | MB_ICONERROR);
  ExitProcess(kExitFailed);
}

int CleanUpAfterUninstaller(const std::wstring& uninstaller, bool elevated) {
  // Deletes nothing but an uninstaller, whatever the switch names.
  if (CompareStringOrdinal(
          FileNameOf(uninstaller).data(), static_cast<int>(FileNameOf(uninstaller).size()),
          kUninstallerName.data(), static_cast<int>(kUninstallerName.size()), TRUE) != CSTR_EQUAL) {
    return kExitFailed;
  }
  bool deleted = false;
  for (int attempt = 0; attempt < kCleanUpAttempts && !deleted; ++attempt) {
    deleted = DeleteFileW(uninstaller.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!deleted) Sleep(100);
  }
  const std::wstring folder = FolderOf(uninstaller);
  if (RemoveDirectoryW(folder.c_str()) && IsInProgramFiles(FolderOf(folder))) {
    RemoveDirectoryW(FolderOf(folder).c_str());  // only when empty
  }
  if (elevated) MoveFileExW(OwnPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return deleted ? kExitSucceeded : kExitFailed;
}

}  // namespace vsk::installer
