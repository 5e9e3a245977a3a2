#include "platform_win32.hpp"

// <windows.h> must come before the other system headers.
#include <windows.h>
// SHELLEXECUTEINFOW; ShellExecuteExW itself is looked up at run time.
#include <shellapi.h>
// UNICODE_STRING and OBJECT_ATTRIBUTES for NtCreateFile.
#include <winternl.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main_flow.hpp"
#include "running_image_win32.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/unicode.hpp"
#include "win32_strings.hpp"

namespace vsk::launcher {

namespace {

constexpr DWORD kPollMilliseconds = 100;
// GetTempFileNameW appends "VSKxxxx.tmp" to a directory of at most this
// many characters and writes into a buffer of MAX_PATH characters.
constexpr std::size_t kMaxTempDirectory = MAX_PATH - 14;

// A path the launcher cannot use whole. It never works with a truncated one.
class EPathTooLong : public Exception {
 public:
  explicit EPathTooLong(const std::string& what)
      : Exception("EPathTooLong", what + " is too long for the launcher") {}
};

std::wstring Widen(const std::string& utf8) {
  // Every text here came from the wide API as UTF-8, so it converts back.
  return Utf8ToWide(utf8).value_or(std::wstring());
}

// Empty when the system cannot tell it whole.
std::string OwnPath() {
  // GetModuleFileNameW fills the whole buffer when the path does not fit.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return WideToUtf8({buffer.data(), length});
    if (buffer.size() > kMaxWidePath) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring TemporaryDirectory() {
  const std::wstring directory =
      GetWideString([](wchar_t* b, DWORD n) -> DWORD { return GetTempPathW(n, b); });
  if (directory.empty() || directory.size() > kMaxTempDirectory) {
    Raise(EPathTooLong("The temporary directory's path"));
  }
  return directory;
}

// Deletes a file this launcher created, through a handle of its own, and
// only when the file at `path` is still the one created: a name that now
// leads elsewhere (a link put in its place) is left alone. A file another
// program still uses stays; an elevated launcher leaves it for the system
// to delete at the next restart.
void RemoveCreatedFile(const std::wstring& path, const std::optional<FileIdentity>& created,
                       bool elevated) {
  HANDLE file = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool deleted = false;
  if (file != INVALID_HANDLE_VALUE) {
    if (IdentityOf(file) != created) {
      CloseHandle(file);
      return;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    deleted = SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                         sizeof disposition) != FALSE;
    CloseHandle(file);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    return;
  }
  if (!deleted && elevated) MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

// Something the run holds until its holder goes: a file or folder it
// created, its own file. Setup.exe is built without exceptions, so a failure
// does not unwind, and no destructor lets go of these on its way to the
// report. So each holder, once made, is linked into its platform's list
// until it goes, and EndWithFailure lets go of all still there, the latest
// first: the flow makes them in the reverse of the order in which unwinding
// would destroy them.
class Holder {
 public:
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  // Lets go at once. Each holder's destructor calls it too; a second call
  // does nothing.
  virtual void LetGo() noexcept = 0;
  Holder* Earlier() const { return earlier_; }

 protected:
  Holder() = default;
  ~Holder() {
    if (latest_ == nullptr) return;
    if (earlier_ != nullptr) earlier_->later_ = later_;
    (later_ != nullptr ? later_->earlier_ : *latest_) = earlier_;
  }
  // Links this holder in as `latest`; its maker calls this last.
  void Enrol(Holder*& latest) {
    latest_ = &latest;
    earlier_ = latest;
    if (earlier_ != nullptr) earlier_->later_ = this;
    latest = this;
  }

 private:
  Holder** latest_ = nullptr;
  Holder* earlier_ = nullptr;
  Holder* later_ = nullptr;
};

namespace {

// The setup's own file, held from its opening.
class OwnFileStream final : public TFileStream, private Holder {
 public:
  OwnFileStream(std::string path, HANDLE handle, Holder*& latest)
      : TFileStream(std::move(path), reinterpret_cast<std::intptr_t>(handle)) {
    Enrol(latest);
  }
  void LetGo() noexcept override {
    ReplaceHandle(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
  }
};

// A file created by this launcher and held from its creation until this
// object goes, then removed.
class Win32CreatedFile final : public CreatedFile, private Holder {
 public:
  // Takes over `handle`, opened for reading and writing and sharing reading
  // only.
  Win32CreatedFile(std::string path, HANDLE handle, bool elevated, Holder*& latest)
      : path_(std::move(path)),
        identity_(IdentityOf(handle)),
        elevated_(elevated),
        stream_(std::make_unique<TFileStream>(path_, reinterpret_cast<std::intptr_t>(handle))) {
    Enrol(latest);
  }
  ~Win32CreatedFile() override { LetGo(); }

  const std::string& Path() const override { return path_; }
  TStream& Stream() override { return *stream_; }

  bool Seal() override {
    // A handle that denies writers cannot be opened while a writer is open,
    // and the share mode of a handle never changes. So the writing handle
    // gives way to a reader that tolerates writers, and that one to a
    // reader that denies them. Both come from the handle held, never from
    // the name, so the file stays the one created.
    return Reopen(FILE_SHARE_READ | FILE_SHARE_WRITE) && Reopen(FILE_SHARE_READ);
  }

  void LetGo() noexcept override {
    if (stream_ == nullptr) return;
    stream_.reset();
    RemoveCreatedFile(Widen(path_), identity_, elevated_);
  }

 private:
  bool Reopen(DWORD share) {
    HANDLE current = reinterpret_cast<HANDLE>(stream_->Handle());
    HANDLE reader = ReOpenFile(current, GENERIC_READ, share, 0);
    if (reader == INVALID_HANDLE_VALUE) return false;
    stream_->ReplaceHandle(reinterpret_cast<std::intptr_t>(reader));
    return true;
  }

  std::string path_;
  std::optional<FileIdentity> identity_;
  bool elevated_;
  std::unique_ptr<TFileStream> stream_;
};

// Creates `path` anew for reading and writing; others may read it, nobody
// else may write, rename or delete it while it is held.
HANDLE CreateHeldFile(const std::wstring& path, DWORD disposition) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Names "VSKxxxx.tmp" in `directory`, a different one for each attempt.
class TemporaryNames {
 public:
  explicit TemporaryNames(std::wstring directory) : directory_(std::move(directory)) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    next_ = static_cast<std::uint32_t>(now.LowPart ^ (GetCurrentProcessId() << 16));
  }

  static constexpr int kAttempts = 1000;

  std::wstring Next() {
    // GetTempFileNameW with a nonzero number only makes the name.
    next_ = next_ * 1664525u + 1013904223u;
    const UINT unique = (next_ >> 16) % 0xFFFF + 1;
    wchar_t name[MAX_PATH + 1] = {};
    if (GetTempFileNameW(directory_.c_str(), L"VSK", unique, name) == 0) return {};
    return name;
  }
  std::string Pattern() const { return WideToUtf8(directory_) + "VSK*.tmp"; }

 private:
  std::wstring directory_;
  std::uint32_t next_;
};

// The folder beside the archive copy, which this launcher did not make.
class ExistingFolder final : public InstallerFolder {
 public:
  explicit ExistingFolder(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const override { return path_; }

 private:
  std::string path_;
};

// A folder this launcher made and holds (nobody may rename or delete it),
// removed when this object goes; an elevated launcher leaves a folder still
// in use for the system to delete at the next restart, after its file.
class MadeFolder final : public InstallerFolder, private Holder {
 public:
  MadeFolder(std::wstring path, HANDLE handle, Holder*& latest)
      : wide_path_(std::move(path)), path_(WideToUtf8(wide_path_) + "\\"), handle_(handle) {
    Enrol(latest);
  }
  ~MadeFolder() override { LetGo(); }
  const std::string& Path() const override { return path_; }

  void LetGo() noexcept override {
    if (handle_ == nullptr) return;
    CloseHandle(handle_);
    handle_ = nullptr;
    if (!RemoveDirectoryW(wide_path_.c_str())) {
      MoveFileExW(wide_path_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
  }

 private:
  std::wstring wide_path_;
  std::string path_;
  HANDLE handle_;
};

// Full control for the system and the administrators, reading and running
// for users; nothing inherited from the temporary directory.
constexpr wchar_t kAdministratorsOnlyFolder[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)";

// Creates a new folder at `path` with `security` and returns a handle of
// it, in one step: a folder made first and opened by name afterwards could
// have been renamed away and replaced by then.
HANDLE CreateFolderHeld(const std::wstring& path, PSECURITY_DESCRIPTOR security) {
  using NtCreateFileFunction =
      NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                       ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  const auto nt_create_file = reinterpret_cast<NtCreateFileFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  if (nt_create_file == nullptr) return INVALID_HANDLE_VALUE;
  std::wstring nt_path = L"\\??\\" + path;
  UNICODE_STRING name{};
  name.Buffer = nt_path.data();
  name.Length = static_cast<USHORT>(nt_path.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.ObjectName = &name;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = security;
  IO_STATUS_BLOCK status{};
  HANDLE folder = INVALID_HANDLE_VALUE;
  // FILE_CREATE: only a folder that did not exist; no FILE_SHARE_DELETE:
  // nobody may rename or delete it while it is held.
  constexpr ULONG kFileCreate = 2;
  constexpr ULONG kFileDirectoryFile = 1;
  constexpr ULONG kFileSynchronousIoNonalert = 0x20;
  const NTSTATUS result =
      nt_create_file(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &status, nullptr,
                     FILE_ATTRIBUTE_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, kFileCreate,
                     kFileDirectoryFile | kFileSynchronousIoNonalert, nullptr, 0);
  return result >= 0 ? folder : INVALID_HANDLE_VALUE;
}

std::unique_ptr<InstallerFolder> MakeAdministratorsOnlyFolder(Holder*& latest) {
  using ConvertFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  const auto convert = LoadSystemFunction<ConvertFunction>(
      L"advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  PSECURITY_DESCRIPTOR security = nullptr;
  TemporaryNames names(TemporaryDirectory());
  if (convert == nullptr || !convert(kAdministratorsOnlyFolder, 1, &security, nullptr)) {
    Raise(EFCreateError(names.Pattern()));
  }
  for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
    const std::wstring path = names.Next();
    if (path.empty()) break;
    HANDLE folder = CreateFolderHeld(path, security);
    if (folder != INVALID_HANDLE_VALUE) {
      LocalFree(security);
      return std::make_unique<MadeFolder>(path, folder, latest);
    }
  }
  LocalFree(security);
  Raise(EFCreateError(names.Pattern()));
}

// The platform of the run, for EndWithFailure: the hooks that end there are
// plain functions, called where nothing can hand them a platform.
Win32Platform* running_platform = nullptr;

}  // namespace

Win32Platform::Win32Platform() {
  running_platform = this;
}

Win32Platform::~Win32Platform() {
  running_platform = nullptr;
}

OwnFile Win32Platform::OpenOwnFile() {
  OwnFile own{OwnPath(), nullptr};
  if (own.path.empty()) Raise(EPathTooLong("The setup's own path"));
  // Reading only, and others may only read: nobody can write, rename or
  // delete the setup while it runs, so "/SOURCE=" names this file to the end.
  HANDLE file = CreateFileW(Widen(own.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Raise(EFOpenError(own.path));
  own.stream = std::make_unique<OwnFileStream>(own.path, file, latest_held_);
  if (!IsRunningImage(file)) Raise(EImageReplaced(own.path));
  return own;
}

std::unique_ptr<CreatedFile> Win32Platform::CreateDataCopy() {
  TemporaryNames names(TemporaryDirectory());
  for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
    const std::wstring path = names.Next();
    if (path.empty()) break;
    // CREATE_NEW: never a file (or link) that someone put there before.
    HANDLE file = CreateHeldFile(path, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) {
      return std::make_unique<Win32CreatedFile>(WideToUtf8(path), file, Elevated(), latest_held_);
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  // The directory is missing or refuses new files.
  Raise(EFCreateError(names.Pattern()));
}

std::string Win32Platform::GetWindowsDirSlash() {
  std::string result = WideToUtf8(
      GetWideString([](wchar_t* b, DWORD n) -> DWORD { return GetWindowsDirectoryW(b, n); }));
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

std::string Win32Platform::OwnArguments() {
  return ArgumentsAfterProgramName(WideToUtf8(GetCommandLineW()));
}

std::unique_ptr<InstallerFolder> Win32Platform::MakeFallbackFolder(const std::string& data_path) {
  // Beside the archive copy is a folder the user can write: fine for a
  // launcher that runs as the user, never for one that runs elevated.
  if (!Elevated()) return std::make_unique<ExistingFolder>(DirectoryPart(data_path));
  return MakeAdministratorsOnlyFolder(latest_held_);
}

std::unique_ptr<CreatedFile> Win32Platform::CreateInstallerFile(const std::string& path) {
  HANDLE file = CreateHeldFile(Widen(path), CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32CreatedFile>(path, file, Elevated(), latest_held_);
}

bool Win32Platform::Elevated() {
  if (elevated_) return *elevated_;
  using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
  using GetTokenInformationFunction =
      BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
  const auto open_token =
      LoadSystemFunction<OpenProcessTokenFunction>(L"advapi32.dll", "OpenProcessToken");
  const auto token_information =
      LoadSystemFunction<GetTokenInformationFunction>(L"advapi32.dll", "GetTokenInformation");
  TOKEN_ELEVATION elevation{};
  HANDLE token = nullptr;
  DWORD size = 0;
  // When it cannot be told, the launcher takes itself for elevated: the
  // stricter choice.
  bool elevated = true;
  if (open_token != nullptr && token_information != nullptr &&
      open_token(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    if (token_information(token, TokenElevation, &elevation, sizeof elevation, &size)) {
      elevated = elevation.TokenIsElevated != 0;
    }
    CloseHandle(token);
  }
  elevated_ = elevated;
  return elevated;
}

std::int32_t Win32Platform::RunAndWait(const std::string& program, const std::string& parameters,
                                       const std::string& directory, std::uint16_t show_command,
                                       bool wait) {
  using ShellExecuteExWFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  const auto shell_execute =
      LoadSystemFunction<ShellExecuteExWFunction>(L"shell32.dll", "ShellExecuteExW");
  if (shell_execute == nullptr) return -1;
  const std::wstring file = Widen(program);
  const std::wstring arguments = Widen(parameters);
  const std::wstring folder = Widen(directory);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"Open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  // The installer's own folder, never the setup's (a Downloads folder).
  info.lpDirectory = folder.c_str();
  info.nShow = show_command;
  if (!shell_execute(&info)) return -1;
  if (!wait) {
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    return 0;
  }
  // Wake every 100 ms and look at the message queue without removing
  // anything, so the system does not consider the launcher hung.
  while (WaitForSingleObject(info.hProcess, kPollMilliseconds) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  }
  DWORD exit_code = 0;
  const BOOL have_code = GetExitCodeProcess(info.hProcess, &exit_code);
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return have_code ? static_cast<std::int32_t>(exit_code) : -1;
}

void Win32Platform::Beep() {
  MessageBeep(0);
}

void Win32Platform::ShowErrorReport(const ErrorReport& report) {
  std::string module_name = "Setup.exe";
  // Without its own path the report goes out with the usual name.
  if (const std::string own_path = OwnPath(); !own_path.empty()) {
    module_name = own_path.substr(own_path.find_last_of("\\/:") + 1);
  }
  const std::wstring text = Widen(FormatErrorReport(report, module_name));
  MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_TASKMODAL | MB_ICONERROR);
}

void Win32Platform::LetGoOfAll() noexcept {
  for (Holder* held = latest_held_; held != nullptr; held = held->Earlier())
    held->LetGo();
}

void EndWithFailure(const ErrorReport& report) {
  static bool ending = false;
  if (ending || running_platform == nullptr) std::abort();
  ending = true;
  running_platform->LetGoOfAll();
  running_platform->ShowErrorReport(report);
  std::exit(1);
}

void RestrictDllSearchToSystem32() {
  // SetDefaultDllDirectories exists from Windows 8 (and Windows 7 with
  // KB2533623); it is looked up so that the launcher still starts without it.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Older systems: at least take the current directory out of the search.
  SetDllDirectoryW(L"");
}

}  // namespace vsk::launcher
