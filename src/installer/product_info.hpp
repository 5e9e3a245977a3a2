// What the installer says it installs and where: the setup file's version
// information (vskarc stamp --version-info) and the default install folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vsk::installer {

struct ProductInfo {
  std::wstring name;       // ProductName, else FileDescription, else "Application"
  std::wstring version;    // ProductVersion, else FileVersion, else "1.0"
  std::wstring publisher;  // CompanyName; may be empty
};

// Reads the version resource of `setup_path`, the file that `setup` (an
// open handle, held so that the file cannot be renamed or replaced) is
// open on; nothing when the name leads to another file. A value that is
// missing, or that cannot serve as a folder and registry key name ("\",
// "..", a device name), falls back as above.
std::optional<ProductInfo> ReadProductInfo(const std::wstring& setup_path, std::intptr_t setup);

// Whether the process runs with an administrator's full token.
bool IsElevated();

// <Program Files>\<Publisher>\<Product> when elevated (without the
// publisher folder when there is no publisher),
// <Local AppData>\Programs\<Product> otherwise: the known folders as the
// system reports them (SHGetKnownFolderPath); empty when it cannot.
// `relative`, when given, takes the place of <Publisher>\<Product> and of
// <Product>.
std::wstring DefaultTargetFolder(const ProductInfo& product, bool elevated,
                                 std::wstring_view relative = {});

// A known folder (FOLDERID_...) as the system knows it, never from the
// environment (which an elevated program inherits from the user who started
// it); empty when it cannot be told.
std::wstring KnownFolder(const GUID& id);

// Whether `folder` lies directly in Program Files: where a default folder
// puts the publisher's folder, which the last uninstall removes when empty.
bool IsInProgramFiles(std::wstring_view folder);

// A function of a DLL in the system folder (never the program's own folder,
// where a setup's installer may run beside foreign files), or nullptr.
void* SystemFunction(const wchar_t* dll, const char* name);

}  // namespace vsk::installer
