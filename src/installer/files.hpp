// Small file-system helpers over the wide Windows API.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vsk/exceptions.hpp>

namespace vsk::installer {

// The pieces one after the other (a message, a path): one string built
// once, not a temporary per "+".
std::wstring Cat(std::initializer_list<std::wstring_view> pieces);

// "<class>: <message>" of an engine failure, for a report.
std::wstring Describe(const vsk::Exception& failure);

// Ends the process with `exit_code` after reporting `message`: always to a
// debugger (OutputDebugString), and in a message box (`title`, above
// `owner`) unless `silent`.
[[noreturn]] void EndWithReport(const std::wstring& message, const std::wstring& title, bool silent,
                                HWND owner, int exit_code);

// `number` in decimal. (std::to_wstring would link the C library's whole
// formatting code into a program every download carries.)
std::wstring Decimal(std::uintptr_t number);

// Whether two names are the same for the file system: equal but for case,
// as Windows compares them.
bool SameName(std::wstring_view a, std::wstring_view b);

// Starts `program` (an explicit path, never looked up) with `command` in
// `folder`, handing down exactly `inherited` (inheritable handles) and no
// other handle.
bool StartWithHandles(const std::wstring& program, std::wstring command, const std::wstring& folder,
                      std::span<const HANDLE> inherited);

// Whether `path` names the file `file` is open on (same volume, same file
// index): a name checked so before it is used again, while `file` is held
// without sharing deletion, leads to that file.
bool IsSameFile(const std::wstring& path, HANDLE file);

// The running program's own path.
std::wstring OwnPath();
// "C:\a\b.exe" -> "C:\a"; "b.exe" -> "".
std::wstring FolderOf(std::wstring_view path);
// "C:\a\b.exe" -> "b.exe".
std::wstring_view FileNameOf(std::wstring_view path);

// The whole of the open file `file` (read from its start), or nothing when
// it cannot be read or is too large for a list.
std::optional<std::string> ReadAll(HANDLE file);
// Writes `text` to a new file `path` (replacing one there) as UTF-8, each
// "\n" as a Windows line end.
bool WriteTextFile(const std::wstring& path, std::wstring_view text);

// Writes `bytes` to the open file `file`.
bool WriteAll(HANDLE file, std::string_view bytes);

}  // namespace vsk::installer
