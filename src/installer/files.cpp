/*
 * Small helpers on the wide Windows API that the installer's other parts call: building strings
 * and decimal numbers without the C library's formatters, a reporting exit, comparing names and
 * file identities, starting a child that inherits only listed handles, splitting paths, and
 * reading and writing whole files. The functions share no state. Each closes what it opens, while
 * ReadAll and WriteAll work on a handle the caller owns and leave it open.
 */
#include "files.hpp"

#include <windows.h>

#include <algorithm>
#include <memory>

#include <vsk/unicode.hpp>

namespace vsk::installer {

std::wstring Cat(std::initializer_list<std::wstring_view> pieces) {
  std::wstring text;
  for (const std::wstring_view piece : pieces)
    text += piece;
  return text;
}

std::wstring Describe(const vsk::Exception& failure) {
  std::string text = failure.ClassName();
  text += ": ";
  text += failure.Message();
  // A message that is not valid UTF-8 is reported as "?" rather than dropped.
  auto wide = vsk::Utf8ToWide(text);
  return wide ? std::move(*wide) : std::wstring(L"?");
}

void EndWithReport(const std::wstring& message, const std::wstring& title, bool silent, HWND owner,
                   int exit_code) {
  // The debugger copy is written first and whatever `silent` says, so a silent run still leaves
  // its reason where a debugger can see it; ExitProcess never returns, which keeps the
  // [[noreturn]] promise.
  OutputDebugStringW(message.c_str());
  if (!silent) MessageBoxW(owner, message.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  ExitProcess(static_cast<UINT>(exit_code));
}

std::wstring Decimal(std::uintptr_t number) {
  std::wstring digits;
  // Digits are put in front one by one, lowest first: 305 gives "5", then "05", then "305". The
  // do-while makes 0 give "0" rather than an empty string.
  do {
    digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + number % 10));
    number /= 10;
  } while (number != 0);
  return digits;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  // Lengths are passed, so the views need no terminating null; TRUE makes the comparison ignore
  // case.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool StartWithHandles(const std::wstring& program, std::wstring command, const std::wstring& folder,
                      std::span<const HANDLE> inherited) {
  SIZE_T size = 0;
  // The first call only reports the size a one-entry attribute list needs; the second builds the
  // list in that buffer.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  const auto buffer = std::make_unique<unsigned char[]>(size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.get());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  // Inheritance must be switched on (TRUE) for the handle list to take effect, and the list then
  // narrows it to `inherited`. `command` is a copy because CreateProcessW may write into its
  // buffer.
  const bool started =
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                const_cast<HANDLE*>(inherited.data()),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr) &&
      CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                     EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.c_str(), &startup.StartupInfo,
                     &process);
  DeleteProcThreadAttributeList(list);
  // The child is not waited for, so its process and thread handles are closed at once.
  if (started) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return started;
}

bool IsSameFile(const std::wstring& path, HANDLE file) {
  // Read-attributes access with every sharing mode opens the name without clashing with how `file`
  // is held; backup semantics let a folder be opened too.
  const HANDLE named = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(file, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

std::wstring OwnPath() {
  // Long paths: grow the buffer until the name fits.
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length < size) {
      path.resize(length);
      return path;
    }
  }
}

std::wstring FolderOf(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return std::wstring(path.substr(0, slash == std::wstring_view::npos ? 0 : slash));
}

std::wstring_view FileNameOf(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ReadAll(HANDLE file) {
  LARGE_INTEGER size{};
  // A list of installed files is small; anything near 2 GiB is no list.
  if (!GetFileSizeEx(file, &size) || size.QuadPart >= 0x40000000) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

}  // namespace vsk::installer

namespace vsk::installer {

bool WriteTextFile(const std::wstring& path, std::wstring_view text) {
  std::string bytes;
  // Each line is converted alone and each "\n" becomes "\r\n": "a\nb\n" gives "a", "\r\n", "b",
  // "\r\n", and the loop stops once `at` passes the end.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(L'\n', at), text.size());
    bytes += vsk::WideToUtf8(text.substr(at, end - at));
    if (end < text.size()) bytes += "\r\n";
    at = end + 1;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes);
  // The handle is closed even when writing failed; either failure makes the result false.
  return CloseHandle(file) && written;
}

}  // namespace vsk::installer
