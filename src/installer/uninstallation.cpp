#include "uninstallation.hpp"

#include <windows.h>
// SHELLEXECUTEINFOW; ShellExecuteExW itself is looked up at run time.
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include <vsk/unicode.hpp>

#include "files.hpp"
#include "folder_rights.hpp"
#include "held_folders.hpp"
#include "install_list.hpp"
#include "product_info.hpp"
#include "shell_integration.hpp"
#include "uninstall_key.hpp"
#include "upgrade.hpp"

namespace vsk::installer {
namespace {

constexpr wchar_t kTitle[] = L"Uninstall";
// How long the clean-up copy waits for Uninstall.exe to end, then how often
// it tries to delete its file, 100 ms apart.
constexpr DWORD kCleanUpWaitMilliseconds = 30000;
constexpr int kCleanUpAttempts = 50;
// How many names the clean-up copy's folder is tried under.
constexpr int kFolderAttempts = 100;

std::wstring Joined(std::wstring_view folder, std::wstring_view relative) {
  return Cat({folder, relative.empty() ? L"" : L"\\", relative});
}

// A handle the clean-up copy inherits: only those handed over are.
HANDLE Inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                  DUPLICATE_SAME_ACCESS);
  return copy;
}

// The folder the clean-up copy runs from: new, made in one step with its
// rights and held. For an elevated run it lies in the Windows folder's Temp
// (not the user's temporary folder, which an elevated program finds through
// the user's environment) and only administrators can write it; otherwise
// in the user's temporary folder, for the user alone.
HANDLE MakeCopyFolder(bool elevated, std::wstring& path) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length =
      elevated ? GetWindowsDirectoryW(buffer, MAX_PATH) : GetTempPathW(MAX_PATH + 1, buffer);
  const SecurityDescriptor rights = SecurityFromSddl(elevated ? kAdministratorsOnly : kOwnerOnly);
  if (length == 0 || length > MAX_PATH || !rights) return nullptr;
  std::wstring base(buffer, length);
  if (base.back() == L'\\') base.pop_back();
  if (elevated) base += L"\\Temp";
  for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
    path =
        Cat({base, L"\\VSU", Decimal((GetTickCount() ^ (GetCurrentProcessId() << 12)) + attempt)});
    if (const HANDLE folder = CreateNewFolder(path, rights.get())) return folder;
  }
  return nullptr;
}

// A copy of `program` (the uninstaller's own file) as Uninstall.exe in
// `folder`, written through its handle and then held for reading only,
// denying writers, until the copy has started and beyond (it inherits it).
HANDLE WriteCopy(HANDLE folder, HANDLE program) {
  const HANDLE writer = CreateFileIn(folder, kUninstallerName);
  if (writer == nullptr) return nullptr;
  bool written = false;
  LARGE_INTEGER zero{};
  if (SetFilePointerEx(program, zero, nullptr, FILE_BEGIN)) {
    if (const auto bytes = ReadAll(program)) written = WriteAll(writer, *bytes);
  }
  // A handle that denies writers cannot be opened while a writer is open,
  // and the share mode of a handle never changes: the writer gives way to a
  // reader that tolerates writers, and that one to a reader that denies
  // them. Both come from the handle held, never from the name.
  HANDLE reader = written ? ReOpenFile(writer, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0)
                          : INVALID_HANDLE_VALUE;
  CloseHandle(writer);
  if (reader == INVALID_HANDLE_VALUE) return nullptr;
  const HANDLE sealed = ReOpenFile(reader, GENERIC_READ, FILE_SHARE_READ, 0);
  CloseHandle(reader);
  return sealed == INVALID_HANDLE_VALUE ? nullptr : sealed;
}

// Starts a copy of this program that deletes the uninstaller once this
// process has ended. It gets what it deletes as handles, never as names:
// this process, the uninstaller's file (`program`), the install folder and,
// when that is to go too, the folder above; it holds its own file and
// folder as long as it runs. When no copy can be started, an elevated run
// leaves the uninstaller to the next restart: then it returns true.
bool ScheduleRemoval(HANDLE program, HANDLE folder, HANDLE parent, const std::wstring& self,
                     bool elevated) {
  std::wstring copy_folder;
  const HANDLE copy_home = MakeCopyFolder(elevated, copy_folder);
  const HANDLE copy = copy_home != nullptr ? WriteCopy(copy_home, program) : nullptr;
  bool started = false;
  if (copy != nullptr) {
    // This process, the file, the folder(s): named on its command line;
    // its own file and folder: held as long as it runs.
    HANDLE handles[] = {GetCurrentProcess(), program, folder, parent, copy, copy_home};
    const std::wstring path = Joined(copy_folder, kUninstallerName);
    std::wstring command = Cat({L"\"", path, L"\" /UNINSTALL /CLEANUP="});
    bool handed = true;
    std::size_t count = 0;
    for (const HANDLE handle : handles) {
      if (handle == nullptr) continue;
      const HANDLE inherited = Inheritable(handle);
      handed &= inherited != nullptr;
      const std::wstring value = Decimal(reinterpret_cast<std::uintptr_t>(inherited));
      if (handle != copy && handle != copy_home) command += Cat({count == 0 ? L"" : L",", value});
      handles[count++] = inherited;
    }
    started = handed && StartWithHandles(path, command, copy_folder, {handles, count});
    for (std::size_t i = 0; i < count; ++i)
      CloseHandle(handles[i]);
    CloseHandle(copy);
  }
  if (copy_home != nullptr) {
    if (!started) DeleteIn(copy_home, kUninstallerName);
    CloseHandle(copy_home);
    if (!started) RemoveDirectoryW(copy_folder.c_str());
  }
  // The uninstaller lies in the install folder, held and checked.
  return !started && elevated &&
         MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// A per-machine install is uninstalled by an elevated run: this program
// starts itself anew with the "runas" verb (Windows asks for consent) and
// ends with that run's exit code. Only from a folder, and for a list, that
// only administrators can change: what is started elevated is what they put
// there.
int RunElevated(const std::wstring& self, bool silent) {
  using ShellExecuteExFn = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  const auto shell_execute =
      reinterpret_cast<ShellExecuteExFn>(SystemFunction(L"shell32.dll", "ShellExecuteExW"));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"runas";
  info.lpFile = self.c_str();
  info.lpParameters = silent ? L"/S" : L"";
  info.nShow = SW_SHOWNORMAL;
  if (shell_execute == nullptr || !shell_execute(&info)) {
    return GetLastError() == ERROR_CANCELLED ? kExitCancelled : kExitFailed;
  }
  DWORD exit_code = kExitFailed;
  WaitForSingleObject(info.hProcess, INFINITE);
  GetExitCodeProcess(info.hProcess, &exit_code);
  CloseHandle(info.hProcess);
  return static_cast<int>(exit_code);
}

std::wstring FinalPathOf(HANDLE handle) {
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 2, 0);
  return length == 0 || length >= MAX_PATH * 2 ? std::wstring() : std::wstring(path, length);
}

// Whether `file` is Uninstall.exe in `folder`: the clean-up copy deletes
// nothing else, whatever handles it is given.
bool IsUninstallerIn(HANDLE file, HANDLE folder) {
  const std::wstring folder_path = FinalPathOf(folder);
  const std::wstring file_path = FinalPathOf(file);
  return !folder_path.empty() && SameName(file_path, Joined(folder_path, kUninstallerName));
}

// Whether the key `name` still records the install in `folder` at
// `version`: a newer version, installed over this one elsewhere or later,
// owns the key then, and an older uninstaller leaves it alone.
bool KeyIsOurs(HKEY root, const std::wstring& name, std::wstring_view folder,
               std::wstring_view version) {
  const std::wstring location = ReadUninstallValue(root, name, L"InstallLocation");
  const std::wstring registered = ReadUninstallValue(root, name, L"DisplayVersion");
  return (location.empty() || SameName(location, folder)) &&
         (version.empty() || CompareVersions(registered, version) <= 0);
}

}  // namespace

int Uninstallation::Run() {
  const std::wstring self = OwnPath();
  const std::wstring folder = FolderOf(self);
  const bool elevated = IsElevated();
  // The publisher's folder that a default install made in Program Files
  // goes too when this leaves it empty.
  const bool parent_goes = IsInProgramFiles(FolderOf(folder));
  HeldFolders folders(elevated ? folder : std::wstring(), parent_goes ? FolderOf(folder) : folder,
                      nullptr);
  std::wstring problem;
  const HANDLE home = folders.Get(folder, HeldFolders::Reach::kOpen, problem);
  if (home == nullptr) Refuse(problem);
  const HANDLE list_file = OpenFileIn(home, kInstallListName);
  const auto text = list_file != nullptr ? ReadAll(list_file) : std::nullopt;
  auto list = text ? ParseInstallList(*text) : std::nullopt;
  if (!list) Refuse(Cat({Joined(folder, kInstallListName), L" is missing or damaged."}));
  // The list says what to delete: it counts only where nobody but the
  // administrators (for an elevated run, or one that will be) or this user
  // could have written it.
  const bool machine = list->machine && !elevated;
  if (!IsTrusted(list_file, elevated || machine ? Trust::kOwnerAndWriters : Trust::kOwner) ||
      (machine && !IsTrusted(home, Trust::kOwnerAndWriters))) {
    Refuse(Cat({folder, kOpenToOthersText}));
  }
  CloseHandle(list_file);
  if (machine) return RunElevated(self, silent_);
  const ProductInfo product{list->product, list->version, {}};
  if (wizard_ != nullptr && !wizard_->ConfirmUninstall(product, folder)) return kExitCancelled;
  // Held (and readable, to copy) before anything goes; deleted by the copy.
  const HANDLE program = OpenFileIn(home, FileNameOf(self), DELETE);
  // What cannot go stays listed, so that another run can finish; a folder
  // on the way that is a link is never followed: its files stay.
  const std::size_t total = list->files.size();
  std::size_t done = 0;
  std::erase_if(list->files, [&](const std::wstring& name) {
    if (wizard_ != nullptr) {
      wizard_->ShowFile(name);
      wizard_->Show(static_cast<int>(done++ * 100 / total));
    }
    problem.clear();
    const HANDLE in =
        folders.Get(Joined(folder, FolderOf(name)), HeldFolders::Reach::kOpen, problem);
    return in != nullptr ? DeleteIn(in, FileNameOf(name)) != Outcome::kFailed : problem.empty();
  });
  folders.RemoveEmpty(folder, false);
  DeleteIn(home, kInstallListName);
  if (!list->files.empty()) {
    if (const HANDLE rest = CreateFileIn(home, kInstallListName)) {
      WriteAll(rest, FormatInstallList(*list));
      CloseHandle(rest);
    }
    Fail(Cat({L"Cannot remove ", Joined(folder, list->files.front()), L" (and perhaps more)."}));
  }
  RemoveShellIntegration(list->shell);
  const HKEY root = UninstallRoot(list->machine);
  if (KeyIsOurs(root, list->product, folder, list->version))
    DeleteUninstallKey(root, list->product);
  const HANDLE parent =
      parent_goes ? folders.Get(FolderOf(folder), HeldFolders::Reach::kOpen, problem) : nullptr;
  const bool restart = program != nullptr && ScheduleRemoval(program, home, parent, self, elevated);
  if (wizard_ != nullptr) {
    wizard_->Show(100);
    wizard_->Finish(true, restart ? wizard_->strings().Get(Text::kRestartNeeded) : L"");
  }
  return restart ? kExitRestartNeeded : kExitSucceeded;
}

void Uninstallation::Refuse(std::wstring_view why) {
  Fail(Cat({why, L" Nothing was removed."}));
}

void Uninstallation::Fail(const vsk::Exception& failure) {
  Fail(Describe(failure));
}

void Uninstallation::Fail(const std::wstring& message) {
  EndWithReport(message, kTitle, silent_, wizard_ != nullptr ? wizard_->handle() : nullptr,
                kExitFailed);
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
  if (elevated) {
    // This copy and its folder, which only administrators can write and
    // which it holds, go at the next restart.
    const std::wstring self = OwnPath();
    MoveFileExW(self.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(FolderOf(self).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  return deleted ? kExitSucceeded : kExitFailed;
}

}  // namespace vsk::installer
