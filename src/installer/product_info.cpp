/*
 * Reads the product's name, version and publisher from the setup file's version resource and works
 * out default install folders. Every system function is fetched through SystemFunction, so
 * version.dll, shell32 and ole32 load only from System32. ReadProductInfo first confirms that the
 * path names the file behind the held handle, then walks kSources, trying each value's two string
 * keys in the resource's first translation and falling back when neither is usable. KnownFolder
 * feeds both DefaultTargetFolder and IsInProgramFiles.
 */
#include "product_info.hpp"

#include <windows.h>

#include <initializer_list>
#include <memory>
#include <string_view>

#include <vsk/member_names.hpp>
#include <vsk/unicode.hpp>

#include "files.hpp"
#include "folder_rights.hpp"

namespace vsk::installer {
namespace {

// A value usable as one folder name and as a registry key name.
bool IsSingleFolderName(const std::wstring& value) {
  return !value.empty() && value.find_first_of(L"\\/") == std::wstring::npos &&
         !vsk::UnsafeMemberName(vsk::WideToUtf8(value));
}

// Where each of ProductInfo's values comes from: the first of two string
// values that is there (and, for a name, can be a folder name), else a
// fallback.
struct Source {
  // Member pointer: the loop writes through info.*value, so one table serves all three fields.
  std::wstring ProductInfo::*value;
  const wchar_t* keys[2];
  const wchar_t* fallback;
  bool folder_name;
};
// The publisher's fallback is empty, which DefaultTargetFolder takes as no publisher folder.
constexpr Source kSources[] = {
    {&ProductInfo::name, {L"ProductName", L"FileDescription"}, L"Application", true},
    {&ProductInfo::version, {L"ProductVersion", L"FileVersion"}, L"1.0", false},
    {&ProductInfo::publisher, {L"CompanyName", L"CompanyName"}, L"", true},
};

// FOLDERID_ProgramFiles (for a 32-bit program on 64-bit Windows the 32-bit
// one, where it belongs) and FOLDERID_LocalAppData.
constexpr GUID kProgramFiles = {
    0x905e63b6, 0xc1bf, 0x494e, {0xb2, 0x9c, 0x65, 0xb7, 0x32, 0xd3, 0xd2, 0x1a}};
constexpr GUID kLocalAppData = {
    0xf1b32785, 0x6fba, 0x4fcf, {0x9d, 0x55, 0x7b, 0x8e, 0x7f, 0x15, 0x70, 0x91}};

}  // namespace

std::wstring KnownFolder(const GUID& id) {
  using GetFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, wchar_t**);
  using FreeFn = void(WINAPI*)(void*);
  const auto get = reinterpret_cast<GetFn>(SystemFunction(L"shell32.dll", "SHGetKnownFolderPath"));
  const auto free = reinterpret_cast<FreeFn>(SystemFunction(L"ole32.dll", "CoTaskMemFree"));
  wchar_t* path = nullptr;
  std::wstring folder;
  // CoTaskMemFree accepts nullptr, so path is freed whether or not the lookup succeeded; a failed
  // lookup leaves folder empty.
  if (get != nullptr && free != nullptr && get(id, 0, nullptr, &path) == S_OK) folder = path;
  if (free != nullptr) free(path);
  return folder;
}

void* SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

std::optional<ProductInfo> ReadProductInfo(const std::wstring& setup_path, std::intptr_t setup) {
  // Checked before anything is read: version.dll opens the file by name, so a name that now leads
  // to another file returns nothing.
  if (!IsSameFile(setup_path, reinterpret_cast<HANDLE>(setup))) return std::nullopt;
  // version.dll, from the system folder.
  using GetSizeFn = DWORD(WINAPI*)(const wchar_t*, DWORD*);
  using GetInfoFn = BOOL(WINAPI*)(const wchar_t*, DWORD, DWORD, void*);
  using QueryFn = BOOL(WINAPI*)(const void*, const wchar_t*, void**, UINT*);
  const auto get_size =
      reinterpret_cast<GetSizeFn>(SystemFunction(L"version.dll", "GetFileVersionInfoSizeW"));
  const auto get_info =
      reinterpret_cast<GetInfoFn>(SystemFunction(L"version.dll", "GetFileVersionInfoW"));
  const auto query = reinterpret_cast<QueryFn>(SystemFunction(L"version.dll", "VerQueryValueW"));
  DWORD ignored = 0;
  // A size of zero (no resource, or version.dll not found) leaves read false and every value at
  // its fallback.
  const DWORD size = get_size != nullptr ? get_size(setup_path.c_str(), &ignored) : 0;
  std::string data(size, '\0');
  const bool read = size != 0 && get_info != nullptr && query != nullptr &&
                    get_info(setup_path.c_str(), 0, size, data.data());
  // The first translation's table; U.S. English, Unicode unless it names one.
  wchar_t language[] = L"040904B0";
  void* value = nullptr;
  UINT length = 0;
  if (read && query(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
    const auto* words = static_cast<const WORD*>(value);
    // The two words of the first translation become eight hex digits: 0x1234 and 0xABCD give
    // "1234ABCD".
    const DWORD pair = (static_cast<DWORD>(words[0]) << 16) | words[1];
    for (int i = 0; i < 8; ++i)
      language[i] = L"0123456789ABCDEF"[(pair >> (28 - 4 * i)) & 0xF];
  }
  ProductInfo info;
  for (const Source& source : kSources) {
    std::wstring& target = info.*source.value;
    for (const wchar_t* key : source.keys) {
      // A value already set skips the second key, so the first usable key wins.
      if (!read || !target.empty() ||
          !query(data.data(), Cat({L"\\StringFileInfo\\", language, L"\\", key}).c_str(), &value,
                 &length) ||
          value == nullptr) {
        continue;
      }
      // length counts characters including the terminator; trailing nulls are dropped before the
      // folder-name check.
      std::wstring text(static_cast<const wchar_t*>(value), length);
      while (!text.empty() && text.back() == L'\0')
        text.pop_back();
      // A name that fails the check leaves target empty, so the next key, or else the fallback, is
      // used.
      if (!source.folder_name || IsSingleFolderName(text)) target = std::move(text);
    }
    if (target.empty()) target = source.fallback;
  }
  return info;
}

bool IsElevated() {
  const auto elevation = TokenInformation(TokenElevation);
  return elevation && reinterpret_cast<const TOKEN_ELEVATION*>(elevation.get())->TokenIsElevated;
}

std::wstring DefaultTargetFolder(const ProductInfo& product, bool elevated,
                                 std::wstring_view relative) {
  // Elevated runs use Program Files; the others use Local AppData plus "\Programs", which is added
  // even when `relative` is given.
  std::wstring folder = KnownFolder(elevated ? kProgramFiles : kLocalAppData);
  if (folder.empty()) return folder;
  if (!elevated) folder += L"\\Programs";
  if (!relative.empty()) return Cat({folder, L"\\", relative});
  if (elevated) {
    if (!product.publisher.empty()) folder = Cat({folder, L"\\", product.publisher});
  }
  // Example: elevated, with publisher P and product N, gives "<Program Files>\P\N"; without a
  // publisher, "<Program Files>\N".
  return Cat({folder, L"\\", product.name});
}

bool IsInProgramFiles(std::wstring_view folder) {
  const std::wstring program_files = KnownFolder(kProgramFiles);
  // Only the text before the last backslash is compared, ignoring case: "<Program Files>\P"
  // matches, "<Program Files>\P\N" does not, and a folder without a backslash never does.
  const std::size_t end = folder.find_last_of(L'\\');
  return !program_files.empty() && end != std::wstring_view::npos &&
         CompareStringOrdinal(folder.data(), static_cast<int>(end), program_files.data(),
                              static_cast<int>(program_files.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace vsk::installer
