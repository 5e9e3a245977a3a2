#include "uninstallation.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include <vsk/unicode.hpp>

#include "files.hpp"
#include "install_list.hpp"
#include "product_info.hpp"
#include "uninstall_key.hpp"

namespace vsk::installer {
namespace {

constexpr wchar_t kTitle[] = L"Uninstall";
// How long the clean-up copy waits for Uninstall.exe to end, then how often
// it tries to delete its file, 100 ms apart.
constexpr DWORD kCleanUpWaitMilliseconds = 30000;
constexpr int kCleanUpAttempts = 50;

// A handle the clean-up copy inherits: only those handed over are.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

// An existing file or folder, opened to be deleted through its handle (the
// link itself, when it is one) and handed to the clean-up copy.
HANDLE OpenForDeletion(const std::wstring& path) {
  const HANDLE handle =
      CreateFileW(path.c_str(), DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const HANDLE inheritable = Inheritable(handle);
  CloseHandle(handle);
  return inheritable;
}

// Starts a copy of this program from the temporary folder that deletes
// `uninstaller` once this process has ended. It gets what it deletes as
// handles, never as names: this process, the uninstaller's file, the install
// folder and, when the install lay in a publisher's folder directly in
// Program Files, that folder, each removed only when empty. When no copy can
// be started, an elevated run leaves the deletion to the next restart.
void ScheduleRemovalOf(const std::wstring& uninstaller) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t copy[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  bool started = false;
  if (length > 0 && length <= MAX_PATH && GetTempFileNameW(folder, L"VSU", 0, copy) != 0) {
    const std::wstring install_folder = FolderOf(uninstaller);
    std::vector<HANDLE> handles = {Inheritable(GetCurrentProcess()), OpenForDeletion(uninstaller),
                                   OpenForDeletion(install_folder)};
    if (IsInProgramFiles(install_folder))
      handles.push_back(OpenForDeletion(FolderOf(install_folder)));
    std::wstring command = L"\"" + std::wstring(copy) + L"\" /UNINSTALL /CLEANUP=";
    for (const HANDLE handle : handles) {
      if (command.back() != L'=') command += L',';
      command += Decimal(reinterpret_cast<std::uintptr_t>(handle));
    }
    if (std::find(handles.begin(), handles.end(), nullptr) == handles.end() &&
        CopyFileW(uninstaller.c_str(), copy, FALSE)) {
      started = StartWithHandles(copy, command, folder, handles);
    }
    for (const HANDLE handle : handles)
      if (handle != nullptr) CloseHandle(handle);
    if (!started) DeleteFileW(copy);
  }
  if (!started) MoveFileExW(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Deletes what `handle` is open on once the last handle of it closes; false
// when it cannot go (a running program's file, a folder that is not empty).
bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

std::wstring FinalPathOf(HANDLE handle) {
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, 0);
  return length == 0 || length >= MAX_PATH * 2 ? std::wstring() : std::wstring(path, length);
}

// Whether `file` is Uninstall.exe in `folder`: the clean-up copy deletes
// nothing else, whatever handles it is given.
bool IsUninstallerIn(HANDLE file, HANDLE folder) {
  const std::wstring file_path = FinalPathOf(file);
  const std::wstring folder_path = FinalPathOf(folder) + L"\\";
  const std::wstring_view name(file_path.data() + std::min(file_path.size(), folder_path.size()),
                               file_path.size() - std::min(file_path.size(), folder_path.size()));
  return folder_path.size() > 1 && file_path.size() > folder_path.size() &&
         SameName(std::wstring_view(file_path).substr(0, folder_path.size()), folder_path) &&
         SameName(name, kUninstallerName);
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

int CleanUpAfterUninstaller(const std::vector<std::uintptr_t>& handles, bool elevated) {
  const auto process = reinterpret_cast<HANDLE>(handles[0]);
  const auto file = reinterpret_cast<HANDLE>(handles[1]);
  const auto folder = reinterpret_cast<HANDLE>(handles[2]);
  if (!IsUninstallerIn(file, folder)) return kExitFailed;
  WaitForSingleObject(process, kCleanUpWaitMilliseconds);
  // The system may hold the image a moment after the process has ended.
  bool deleted = MarkForDeletion(file);
  for (int attempt = 0; attempt < kCleanUpAttempts && !deleted; ++attempt) {
    Sleep(100);
    deleted = MarkForDeletion(file);
  }
  CloseHandle(file);
  // Each folder goes only when empty, and only once what was in it has.
  if (MarkForDeletion(folder) && handles.size() > 3) {
    CloseHandle(folder);
    MarkForDeletion(reinterpret_cast<HANDLE>(handles[3]));
  }
  if (elevated) MoveFileExW(OwnPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return deleted ? kExitSucceeded : kExitFailed;
}

}  // namespace vsk::installer
