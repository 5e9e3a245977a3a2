// A stand-in installer for the end-to-end tests. It records how it was
// started into the file named by VSK_PROBE_LOG, then sleeps VSK_PROBE_SLEEP_MS
// milliseconds and exits with VSK_PROBE_EXIT.
//
// Beside the log it leaves what the launcher removes once the installer has
// ended: a copy of its own program file (<log>.module) and of the archive
// copy named by "/DATA=" (<log>.data), read as an installer reads it, denying
// writers. It also records whether another program could still open either
// file for writing while it runs ("module_writable", "data_writable"), and
// copies what the handles of "/HANDLES=" read (<log>.setup_handle,
// <log>.data_handle).
#include <windows.h>
// CommandLineToArgvW, after windows.h.
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Environment(const char* name) {
  char value[1024] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::string Utf8Of(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// Copies `from`, opened for reading with others allowed to read only, to
// `to`; "ok" or why not.
std::string CopyDenyingWriters(const wchar_t* from, const std::string& to) {
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return "open failed " + std::to_string(GetLastError());
  std::FILE* out = std::fopen(to.c_str(), "wb");
  char buffer[65536];
  DWORD got = 0;
  while (out != nullptr && ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0)
    std::fwrite(buffer, 1, got, out);
  if (out != nullptr) std::fclose(out);
  CloseHandle(in);
  return "ok";
}

// Copies what the inherited handle `value` (decimal) reads from its start
// to `to`; "ok" or why not.
std::string CopyThroughHandle(const wchar_t* value, const std::string& to) {
  HANDLE in =
      reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(value, nullptr, 10)));
  if (SetFilePointer(in, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return "seek failed " + std::to_string(GetLastError());
  }
  std::FILE* out = std::fopen(to.c_str(), "wb");
  char buffer[65536];
  DWORD got = 0;
  bool read = true;
  while (out != nullptr && (read = ReadFile(in, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    std::fwrite(buffer, 1, got, out);
  if (out != nullptr) std::fclose(out);
  return read ? "ok" : "read failed " + std::to_string(GetLastError());
}

// "/HANDLES=<setup>,<data>": both files copied through their handles.
void RecordHandles(std::FILE* log, const wchar_t* value, const std::string& log_path) {
  const wchar_t* comma = std::wcschr(value, L',');
  if (comma == nullptr) return;
  const std::wstring setup(value, comma);
  std::fprintf(log, "setup_handle_copy=%s\n",
               CopyThroughHandle(setup.c_str(), log_path + ".setup_handle").c_str());
  std::fprintf(log, "data_handle_copy=%s\n",
               CopyThroughHandle(comma + 1, log_path + ".data_handle").c_str());
}

bool OpensForWriting(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

// "--hold FILE MS": holds FILE open for reading, as a program the installer
// left running would, for MS milliseconds.
int HoldFile(const wchar_t* path, const wchar_t* milliseconds) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  Sleep(static_cast<DWORD>(_wtoi(milliseconds)));
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}

// With VSK_PROBE_HOLD_MS set, starts a copy of this program that keeps
// "/DATA=" open (and, running, its own program file) that long after the
// installer has ended.
void LeaveHolderRunning(const wchar_t* module, const wchar_t* data) {
  const std::string hold_ms = Environment("VSK_PROBE_HOLD_MS");
  if (hold_ms.empty()) return;
  std::wstring command = L"\"" + std::wstring(module) + L"\" --hold \"" + data + L"\" ";
  command += std::wstring(hold_ms.begin(), hold_ms.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &process)) {
    // Give the copy time to open the file before this one ends.
    Sleep(200);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args != nullptr && count == 4 && std::wcscmp(args[1], L"--hold") == 0) {
    return HoldFile(args[2], args[3]);
  }
  FILETIME started;
  GetSystemTimeAsFileTime(&started);
  const std::string log_path = Environment("VSK_PROBE_LOG");
  if (!log_path.empty()) {
    if (std::FILE* log = std::fopen(log_path.c_str(), "wb")) {
      char module[MAX_PATH + 1] = {};
      GetModuleFileNameA(nullptr, module, MAX_PATH);
      wchar_t module_wide[MAX_PATH + 1] = {};
      GetModuleFileNameW(nullptr, module_wide, MAX_PATH);
      char folder[MAX_PATH + 1] = {};
      GetCurrentDirectoryA(MAX_PATH, folder);
      std::fprintf(
          log, "started=%llu\n",
          static_cast<unsigned long long>(started.dwHighDateTime) << 32 | started.dwLowDateTime);
      std::fprintf(log, "module=%s\n", module);
      std::fprintf(log, "cwd=%s\n", folder);
      std::fprintf(log, "cmdline=%s\n", GetCommandLineA());
      // The command line as the wide API has it, in UTF-8: nothing lost to
      // the ANSI code page.
      std::fprintf(log, "cmdlinew=%s\n", Utf8Of(GetCommandLineW()).c_str());
      std::fprintf(log, "argc=%d\n", __argc);
      for (int i = 1; i < __argc; ++i)
        std::fprintf(log, "arg=%s\n", __argv[i]);
      std::fprintf(log, "module_copy=%s\n",
                   CopyDenyingWriters(module_wide, log_path + ".module").c_str());
      std::fprintf(log, "module_writable=%d\n", OpensForWriting(module_wide) ? 1 : 0);
      for (int i = 1; args != nullptr && i < count; ++i) {
        const wchar_t* arg = args[i];
        if (std::wcsncmp(arg, L"/HANDLES=", 9) == 0) RecordHandles(log, arg + 9, log_path);
        if (std::wcsncmp(arg, L"/DATA=", 6) != 0) continue;
        std::fprintf(log, "data_copy=%s\n",
                     CopyDenyingWriters(arg + 6, log_path + ".data").c_str());
        std::fprintf(log, "data_writable=%d\n", OpensForWriting(arg + 6) ? 1 : 0);
        LeaveHolderRunning(module_wide, arg + 6);
      }
      std::fclose(log);
    }
  }
  Sleep(static_cast<DWORD>(std::atoi(Environment("VSK_PROBE_SLEEP_MS").c_str())));
  return std::atoi(Environment("VSK_PROBE_EXIT").c_str());
}
