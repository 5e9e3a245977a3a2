#include "platform_win32.hpp"

// <windows.h> must come before the other system headers.
#include <windows.h>
// SHELLEXECUTEINFOW; ShellExecuteExW itself is looked up at run time.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main_flow.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/unicode.hpp"

namespace vsk::launcher {

namespace {

constexpr DWORD kPollMilliseconds = 100;
// The longest path the wide API can return.
constexpr DWORD kMaxWidePath = 32767;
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

// Calls `get(buffer, size)` for an API that returns the length it wrote, or
// the size it needs when the buffer is too small.
template <typename Get>
std::wstring GetWideString(Get get) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = get(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() > kMaxWidePath) return std::wstring();
    buffer.resize(std::max<std::size_t>(length + 1, buffer.size() * 2));
  }
}

// Launchers of one session take this mutex while they write and pin their
// installer program. It is only ever held for that short stretch.
constexpr wchar_t kInstallerWritingMutex[] = L"VSK Setup writing Varnskell.exe";
// A launcher that waited this long writes without the lock: the pin and the
// exclusive share mode of the file being written still keep it safe, only
// the stretch between the two is then unguarded.
constexpr DWORD kInstallerWritingPatienceMs = 60000;

// A handle of a file or mutex that this process holds until the object goes.
class HandleHolding : public Holding {
 public:
  explicit HandleHolding(HANDLE handle) : handle_(handle) {}
  HandleHolding(const HandleHolding&) = delete;
  HandleHolding& operator=(const HandleHolding&) = delete;
  ~HandleHolding() override { CloseHandle(handle_); }

 protected:
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

class OwnedMutex final : public HandleHolding {
 public:
  using HandleHolding::HandleHolding;
  ~OwnedMutex() override { ReleaseMutex(handle()); }
};

// The shell's ShellExecuteExW, from System32 only. Loading shell32 at run
// time keeps it (and what it pulls in) out of the loader's search of the
// launcher's own folder, where a planted copy could sit.
using ShellExecuteExWFunction = BOOL(WINAPI*)(SHELLEXECUTEINFOW*);

ShellExecuteExWFunction LoadShellExecute() {
  HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (shell == nullptr) {
    // Systems without the search flags: name the file in System32 itself.
    const std::wstring system =
        GetWideString([](wchar_t* b, DWORD n) { return GetSystemDirectoryW(b, n); });
    if (!system.empty()) shell = LoadLibraryW((system + L"\\shell32.dll").c_str());
  }
  if (shell == nullptr) return nullptr;
  return reinterpret_cast<ShellExecuteExWFunction>(
      reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExW")));
}

}  // namespace

std::string Win32Platform::OwnPath() {
  // GetModuleFileNameW fills the whole buffer when the path does not fit.
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw EPathTooLong("The setup's own path");
    if (length < buffer.size()) return WideToUtf8({buffer.data(), length});
    if (buffer.size() > kMaxWidePath) throw EPathTooLong("The setup's own path");
    buffer.resize(buffer.size() * 2);
  }
}

std::string Win32Platform::MakeTempFileName() {
  const std::wstring directory =
      GetWideString([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); });
  if (directory.empty() || directory.size() > kMaxTempDirectory) {
    throw EPathTooLong("The temporary directory's path");
  }
  wchar_t name[MAX_PATH + 1] = {};
  if (GetTempFileNameW(directory.c_str(), L"VSK", 0, name) == 0) {
    // The directory is missing or refuses new files.
    throw EFCreateError(WideToUtf8(directory) + "VSK*.tmp");
  }
  return WideToUtf8(name);
}

std::string Win32Platform::GetWindowsDirSlash() {
  std::string result =
      WideToUtf8(GetWideString([](wchar_t* b, DWORD n) { return GetWindowsDirectoryW(b, n); }));
  if (result.empty() || result.back() != '\\') result += '\\';
  return result;
}

std::unique_ptr<TStream> Win32Platform::OpenShared(const std::string& path) {
  return std::make_unique<TFileStream>(path, TFileMode::OpenReadShared);
}

std::unique_ptr<TStream> Win32Platform::CreateNew(const std::string& path) {
  return std::make_unique<TFileStream>(path, TFileMode::Create);
}

std::unique_ptr<Holding> Win32Platform::LockInstallerWriting() {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstallerWritingMutex);
  if (mutex == nullptr) return std::make_unique<Holding>();
  const DWORD waited = WaitForSingleObject(mutex, kInstallerWritingPatienceMs);
  // WAIT_ABANDONED: a launcher ended while it held the mutex; it is ours now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return std::make_unique<OwnedMutex>(mutex);
  }
  CloseHandle(mutex);
  return std::make_unique<Holding>();
}

std::unique_ptr<Holding> Win32Platform::KeepUnchanged(const std::string& path) {
  // Readers only: the shell and the loader open the program to read and
  // map it, while nobody may write, replace, rename or delete it.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EFOpenError(path);
  return std::make_unique<HandleHolding>(file);
}

std::int32_t Win32Platform::RunAndWait(const std::string& program, const std::string& parameters,
                                       std::uint16_t show_command, bool wait) {
  const ShellExecuteExWFunction shell_execute = LoadShellExecute();
  if (shell_execute == nullptr) return -1;
  const std::wstring file = Widen(program);
  const std::wstring arguments = Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"Open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.lpDirectory = L"";  // an empty string, not a null pointer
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
  try {
    const std::string own_path = OwnPath();
    module_name = own_path.substr(own_path.find_last_of("\\/:") + 1);
  } catch (const Exception&) {
    // The report goes out with the usual name.
  }
  const std::wstring text = Widen(FormatErrorReport(report, module_name));
  MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_TASKMODAL | MB_ICONERROR);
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
