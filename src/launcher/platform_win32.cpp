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

#include "folder_rights_win32.hpp"
#include "main_flow.hpp"
#include "running_image_win32.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/unicode.hpp"
#include "win32_strings.hpp"

namespace vsk::launcher {

namespace {

constexpr DWORD kPollMilliseconds = 100;
// CreateProcessW's answer for a program whose manifest asks for more rights
// than the caller has (winerror.h; not in every MinGW's headers).
constexpr DWORD kErrorElevationRequired = 740;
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

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                              ULONG, PVOID, ULONG);

// CreateDisposition and CreateOptions of NtCreateFile (ntifs.h).
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileNonDirectoryFile = 0x40;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

// What NtCreateFile opens or creates: `name` relative to the folder
// `root` when that is given (a handle, so no link on the folder's path
// counts), else the full path `name`.
struct NtOpen {
  HANDLE root = nullptr;
  std::wstring name;
  ACCESS_MASK access = 0;
  ULONG attributes = 0;
  ULONG share = 0;
  ULONG disposition = kFileOpen;
  ULONG options = 0;
  PSECURITY_DESCRIPTOR security = nullptr;
};

// INVALID_HANDLE_VALUE when it fails. The kernel's own call, because only it
// opens relative to a folder's handle and creates a folder with its rights
// in one step.
HANDLE NtCreate(const NtOpen& open) {
  const auto nt_create_file = reinterpret_cast<NtCreateFileFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  if (nt_create_file == nullptr) return INVALID_HANDLE_VALUE;
  std::wstring name = open.root == nullptr ? L"\\??\\" + open.name : open.name;
  UNICODE_STRING object_name{};
  object_name.Buffer = name.data();
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = open.root;
  attributes.ObjectName = &object_name;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = open.security;
  IO_STATUS_BLOCK status{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS result = nt_create_file(&handle, open.access | SYNCHRONIZE, &attributes, &status,
                                         nullptr, open.attributes, open.share, open.disposition,
                                         open.options | kFileSynchronousIoNonalert, nullptr, 0);
  return result >= 0 ? handle : INVALID_HANDLE_VALUE;
}

// Where a file the launcher created lies: in a folder it holds (`root`,
// with `name` in it), or at the full path `name`.
struct CreatedAt {
  HANDLE root = nullptr;
  std::wstring name;
};

// Deletes a file this launcher created, through a handle of its own, and
// only when the file at its place is still the one created: a name that now
// leads elsewhere (a link put in its place) is left alone. A file another
// program still uses stays; an elevated launcher leaves it for the system
// to delete at the next restart.
void RemoveCreatedFile(const CreatedAt& at, const std::wstring& path,
                       const std::optional<FileIdentity>& created, bool elevated) {
  NtOpen open;
  open.root = at.root;
  open.name = at.name;
  open.access = DELETE | FILE_READ_ATTRIBUTES;
  open.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  open.options = kFileNonDirectoryFile | kFileOpenReparsePoint;
  HANDLE file = NtCreate(open);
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
  } else if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  if (!deleted && elevated) MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// The path the system gives the file or folder open as `handle`, links
// resolved, in the form a command line takes ("C:\...", "\\server\..."):
// what is handed on names the file held, not a link that could be
// re-pointed. `fallback` when the system cannot tell.
std::string FinalPathOf(std::intptr_t handle, const std::string& fallback) {
  using GetFinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  const auto get_final_path = reinterpret_cast<GetFinalPathFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (get_final_path == nullptr) return fallback;
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD length = get_final_path(reinterpret_cast<HANDLE>(handle), path.data(),
                                        static_cast<DWORD>(path.size()), 0);
    if (length == 0 || length > kMaxWidePath) return fallback;
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\";
  constexpr std::wstring_view kLocal = L"\\\\?\\";
  if (path.starts_with(kUnc)) return "\\\\" + WideToUtf8(path.substr(kUnc.size()));
  if (path.starts_with(kLocal) && path.size() > kLocal.size() + 1 &&
      path[kLocal.size() + 1] == L':') {
    return WideToUtf8(path.substr(kLocal.size()));
  }
  return WideToUtf8(path);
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
  // only, of the file created at `at`, whose full path is `path`.
  Win32CreatedFile(std::string path, CreatedAt at, HANDLE handle, bool elevated, Holder*& latest)
      : path_(std::move(path)),
        at_(std::move(at)),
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
    RemoveCreatedFile(at_, Widen(path_), identity_, elevated_);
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
  CreatedAt at_;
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

// The launcher's own folder, held (nobody may rename or delete it) and
// removed when this object goes, through the handle held; an elevated
// launcher leaves a folder still in use for the system to delete at the
// next restart, after its files.
class Win32PrivateFolder final : public PrivateFolder, private Holder {
 public:
  Win32PrivateFolder(std::wstring path, HANDLE handle, Holder*& latest)
      : wide_path_(std::move(path)),
        path_(WideToUtf8(wide_path_) + "\\"),
        handle_(handle),
        identity_(IdentityOf(handle)),
        latest_(&latest) {
    Enrol(latest);
  }
  ~Win32PrivateFolder() override { LetGo(); }
  const std::string& Path() const override { return path_; }

  std::unique_ptr<CreatedFile> CreateFileIn(const std::string& name) override {
    NtOpen open;
    open.root = handle_;
    open.name = Widen(name);
    open.access = GENERIC_READ | GENERIC_WRITE;
    open.attributes = FILE_ATTRIBUTE_NORMAL;
    open.share = FILE_SHARE_READ;
    open.disposition = kFileCreate;
    open.options = kFileNonDirectoryFile;
    HANDLE file = NtCreate(open);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32CreatedFile>(path_ + name, CreatedAt{handle_, open.name}, file,
                                              true, *latest_);
  }

  void LetGo() noexcept override {
    if (handle_ == nullptr) return;
    // The handle held denies deleting, also to this launcher: it goes
    // first, then the folder is opened again without following a link and
    // deleted only when it is still the folder made.
    CloseHandle(handle_);
    handle_ = nullptr;
    NtOpen open;
    open.name = wide_path_;
    open.access = DELETE | FILE_READ_ATTRIBUTES;
    open.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    open.options = kFileDirectoryFile | kFileOpenReparsePoint;
    HANDLE deleting = NtCreate(open);
    if (deleting == INVALID_HANDLE_VALUE) return;
    bool deleted = false;
    if (IdentityOf(deleting) == identity_) {
      FILE_DISPOSITION_INFO disposition{TRUE};
      deleted = SetFileInformationByHandle(deleting, FileDispositionInfo, &disposition,
                                           sizeof disposition) != FALSE;
    }
    CloseHandle(deleting);
    if (!deleted) MoveFileExW(wide_path_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }

 private:
  std::wstring wide_path_;
  std::string path_;
  HANDLE handle_;
  std::optional<FileIdentity> identity_;
  Holder** latest_;  // the run's list of holders, for the files made in it
};

// Creates a new folder at `path` with `security` and returns a handle of
// it, in one step: a folder made first and opened by name afterwards could
// have been renamed away and replaced by then.
HANDLE CreateFolderHeld(const std::wstring& path, PSECURITY_DESCRIPTOR security) {
  NtOpen open;
  open.name = path;
  // FILE_TRAVERSE: files are created relative to it.
  open.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
  open.attributes = FILE_ATTRIBUTE_DIRECTORY;
  // No FILE_SHARE_DELETE: nobody may rename or delete it while it is held.
  open.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // FILE_CREATE: only a folder that did not exist.
  open.disposition = kFileCreate;
  open.options = kFileDirectoryFile;
  open.security = security;
  return NtCreate(open);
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
      return std::make_unique<Win32CreatedFile>(WideToUtf8(path), CreatedAt{nullptr, path}, file,
                                                Elevated(), latest_held_);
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

std::unique_ptr<PrivateFolder> Win32Platform::MakePrivateFolder() {
  // The Windows directory's Temp folder: the system's, where users may make
  // folders but not see or change those of others. The user's own %TEMP%
  // comes from an environment the user sets.
  const std::wstring windows = Widen(GetWindowsDirSlash());
  TemporaryNames names(windows + L"Temp\\");
  using ConvertFunction = BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  const auto convert = LoadSystemFunction<ConvertFunction>(
      L"advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  PSECURITY_DESCRIPTOR security = nullptr;
  if (convert == nullptr || !convert(kAdministratorsOnlyFolder, 1, &security, nullptr)) {
    Raise(EFCreateError(names.Pattern()));
  }
  for (int attempt = 0; attempt < TemporaryNames::kAttempts; ++attempt) {
    const std::wstring path = names.Next();
    if (path.empty()) break;
    HANDLE folder = CreateFolderHeld(path, security);
    if (folder != INVALID_HANDLE_VALUE) {
      LocalFree(security);
      return std::make_unique<Win32PrivateFolder>(path, folder, latest_held_);
    }
  }
  LocalFree(security);
  Raise(EFCreateError(names.Pattern()));
}

std::unique_ptr<CreatedFile> Win32Platform::CreateInstallerFile(const std::string& path) {
  const std::wstring wide = Widen(path);
  HANDLE file = CreateHeldFile(wide, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32CreatedFile>(path, CreatedAt{nullptr, wide}, file, Elevated(),
                                            latest_held_);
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

namespace {

// A handle of the same file object as `handle` that child processes may
// inherit; the launcher's own stays as it is.
HANDLE InheritableCopy(std::intptr_t handle) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(handle), GetCurrentProcess(),
                       &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Inherited handles, limited to the ones given: the list the system hands
// CreateProcessW, where it knows such lists (Vista on).
class HandleList {
 public:
  HandleList(HANDLE* handles, std::size_t count) {
    using InitializeFunction = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
    using UpdateFunction = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID,
                                         SIZE_T, PVOID, PSIZE_T);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto initialize = reinterpret_cast<InitializeFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "InitializeProcThreadAttributeList")));
    const auto update = reinterpret_cast<UpdateFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "UpdateProcThreadAttribute")));
    delete_ = reinterpret_cast<DeleteFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "DeleteProcThreadAttributeList")));
    if (initialize == nullptr || update == nullptr || delete_ == nullptr) return;
    SIZE_T size = 0;
    initialize(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!initialize(list, 1, 0, &size)) return;
    if (!update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                nullptr, nullptr)) {
      delete_(list);
      return;
    }
    list_ = list;
  }
  ~HandleList() {
    if (list_ != nullptr) delete_(list_);
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;

  // Null where the system has no such lists: then the two handles are
  // still the only inheritable ones the launcher has.
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

 private:
  using DeleteFunction = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);
  std::vector<std::uint8_t> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DeleteFunction delete_ = nullptr;
};

// Starts `program` directly, never through the shell, with `handles`
// inherited and no other; null when it cannot, with the reason in
// GetLastError.
HANDLE StartDirectly(const std::wstring& program, const std::wstring& parameters,
                     const std::wstring& directory, HANDLE (&handles)[2]) {
  std::wstring command_line = L"\"" + program + L"\" " + parameters;
  HandleList inherited(handles, 2);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = inherited.Get();
  PROCESS_INFORMATION process{};
  const DWORD flags = inherited.Get() != nullptr ? EXTENDED_STARTUPINFO_PRESENT : 0;
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      directory.c_str(), &startup.StartupInfo, &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Starts `program` through the shell, which asks for the rights its
// manifest requires; no handle is inherited that way.
HANDLE StartThroughShell(const std::wstring& program, const std::wstring& parameters,
                         const std::wstring& directory) {
  using ShellExecuteExWFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);
  const auto shell_execute =
      LoadSystemFunction<ShellExecuteExWFunction>(L"shell32.dll", "ShellExecuteExW");
  if (shell_execute == nullptr) return nullptr;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"Open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = directory.c_str();
  info.nShow = kShowNormal;
  return shell_execute(&info) ? info.hProcess : nullptr;
}

// Waits until `process` has ended and returns its exit code. Wakes every
// 100 ms and looks at the message queue without removing anything, so that
// the system does not take the launcher for hung.
std::optional<std::uint32_t> WaitForExitCode(HANDLE process) {
  while (WaitForSingleObject(process, kPollMilliseconds) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  }
  DWORD exit_code = 0;
  const BOOL have_code = GetExitCodeProcess(process, &exit_code);
  CloseHandle(process);
  if (!have_code) return std::nullopt;
  return exit_code;
}

}  // namespace

std::optional<std::uint32_t> Win32Platform::RunInstaller(const InstallerStart& start) {
  const std::intptr_t setup_handle = static_cast<const TFileStream&>(*start.setup.stream).Handle();
  const std::intptr_t data_handle = static_cast<TFileStream&>(start.data.Stream()).Handle();
  const std::string setup_path = FinalPathOf(setup_handle, start.setup.path);
  const std::string data_path = FinalPathOf(data_handle, start.data.Path());
  const std::wstring program = Widen(start.program);
  // The installer's own folder, never the setup's (a Downloads folder).
  const std::wstring directory = Widen(start.directory);
  HANDLE handles[2] = {InheritableCopy(setup_handle), InheritableCopy(data_handle)};
  HANDLE process = nullptr;
  if (handles[0] != nullptr && handles[1] != nullptr) {
    const HandedHandles handed{reinterpret_cast<std::uintptr_t>(handles[0]),
                               reinterpret_cast<std::uintptr_t>(handles[1])};
    process = StartDirectly(
        program, Widen(MakeInstallerParameters(setup_path, data_path, handed, start.arguments)),
        directory, handles);
  }
  const DWORD start_error = GetLastError();
  for (HANDLE handle : handles)
    if (handle != nullptr) CloseHandle(handle);
  // An installer whose manifest asks for more rights than a launcher
  // running as the user has: the shell asks for them. An elevated launcher
  // never goes through the shell, whose verbs the user's own registry
  // can redirect.
  if (process == nullptr && start_error == kErrorElevationRequired && !Elevated()) {
    process = StartThroughShell(
        program,
        Widen(MakeInstallerParameters(setup_path, data_path, std::nullopt, start.arguments)),
        directory);
  }
  if (process == nullptr) return std::nullopt;
  return WaitForExitCode(process);
}

void Win32Platform::Beep() {
  MessageBeep(0);
}

void Win32Platform::Silence() {
  silent_ = true;
}

void Win32Platform::ShowError(const std::string& text) {
  const std::wstring wide = Widen(text);
  OutputDebugStringW(wide.c_str());
  if (!silent_) MessageBoxW(nullptr, wide.c_str(), L"Setup", MB_TASKMODAL | MB_ICONERROR);
}

void Win32Platform::ShowErrorReport(const ErrorReport& report) {
  std::string module_name = "Setup.exe";
  // Without its own path the report goes out with the usual name.
  if (const std::string own_path = OwnPath(); !own_path.empty()) {
    module_name = own_path.substr(own_path.find_last_of("\\/:") + 1);
  }
  const std::wstring text = Widen(FormatErrorReport(report, module_name));
  // A silent run (a deployment, nobody at the screen) must not wait for a
  // click: its exit code reports.
  OutputDebugStringW(text.c_str());
  if (!silent_)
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
