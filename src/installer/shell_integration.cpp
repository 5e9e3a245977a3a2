#include "shell_integration.hpp"

#include <windows.h>
// IShellLinkW and IPersistFile; their GUIDs are spelt out below, so that no
// import library is needed for them.
#include <shobjidl.h>

#include "files.hpp"

namespace vsk::installer {
namespace {

constexpr GUID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// FOLDERID_Programs, _CommonPrograms, _Desktop, _PublicDesktop.
constexpr GUID kUserPrograms = {
    0xA77F5D77, 0x2E2B, 0x44C3, {0xA6, 0xA2, 0xAB, 0xA6, 0x01, 0x05, 0x4A, 0x51}};
constexpr GUID kCommonPrograms = {
    0x0139D44E, 0x6AFE, 0x49F2, {0x86, 0x90, 0x3D, 0xAF, 0xCA, 0xE6, 0xFF, 0xB8}};
constexpr GUID kUserDesktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
constexpr GUID kPublicDesktop = {
    0xC4AA340D, 0xF20F, 0x4863, {0xAF, 0xEF, 0xF8, 0x7E, 0xF2, 0xE6, 0xBA, 0x25}};

constexpr wchar_t kUserEnvironment[] = L"Environment";
constexpr wchar_t kMachineEnvironment[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Writes the link `path` to `target` (working folder: the target's), through
// the shell's own link object.
bool MakeLink(const std::wstring& path, const std::wstring& target) {
  using InitializeFn = HRESULT(WINAPI*)(void*, DWORD);
  using CreateFn = HRESULT(WINAPI*)(const GUID&, IUnknown*, DWORD, const GUID&, void**);
  const auto initialize =
      reinterpret_cast<InitializeFn>(SystemFunction(L"ole32.dll", "CoInitializeEx"));
  const auto create = reinterpret_cast<CreateFn>(SystemFunction(L"ole32.dll", "CoCreateInstance"));
  if (initialize == nullptr || create == nullptr) return false;
  // Once per thread; a second call only counts, which is harmless here.
  initialize(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (create(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW,
             reinterpret_cast<void**>(&link)) != S_OK) {
    return false;
  }
  IPersistFile* file = nullptr;
  const bool saved =
      link->SetPath(target.c_str()) == S_OK &&
      link->SetWorkingDirectory(FolderOf(target).c_str()) == S_OK &&
      link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file)) == S_OK &&
      file->Save(path.c_str(), TRUE) == S_OK;
  if (file != nullptr) file->Release();
  link->Release();
  return saved;
}

// Makes `relative` (perhaps nested) below `base`, recording each folder it
// makes; the full path, or empty when it cannot.
std::wstring MakeFolders(const std::wstring& base, std::wstring_view relative,
                         ShellRecord& record) {
  std::wstring path = base;
  for (std::size_t at = 0; at < relative.size();) {
    const std::size_t end = std::min(relative.find(L'\\', at), relative.size());
    path = Cat({path, L"\\", relative.substr(at, end - at)});
    at = end + 1;
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      record.folders.push_back(path);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return {};
    }
  }
  return path;
}

HKEY OpenEnvironment(bool machine, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    machine ? kMachineEnvironment : kUserEnvironment, 0, access,
                    &key) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// The whole of the PATH value, however long; empty when there is none.
// Nothing when it cannot be read.
std::optional<std::wstring> ReadPath(HKEY key) {
  for (DWORD size = 1024;;) {
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD type = REG_NONE;
    DWORD got = size;
    const LSTATUS status =
        RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got);
    if (status == ERROR_FILE_NOT_FOUND) return std::wstring();
    if (status == ERROR_MORE_DATA) {
      size = got;
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    value.resize(got / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0')
      value.pop_back();
    return value;
  }
}

bool WritePath(HKEY key, const std::wstring& value) {
  return RegSetValueExW(key, L"Path", 0, REG_EXPAND_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Where the entry `entry` stands in `path` (";"-separated, a trailing "\"
// and letter case aside): its first character and its length; npos when
// it is not there.
std::size_t FindEntry(std::wstring_view path, std::wstring_view entry, std::size_t& length) {
  const auto bare = [](std::wstring_view text) {
    while (!text.empty() && text.back() == L'\\')
      text.remove_suffix(1);
    return text;
  };
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(L';', at), path.size());
    length = end - at;
    if (length != 0 && SameName(bare(path.substr(at, length)), bare(entry))) return at;
    at = end + 1;
  }
  return std::wstring_view::npos;
}

// Tells running programs (Explorer, shells started from it) that the
// environment changed, without waiting on one that hangs.
void AnnounceEnvironment() {
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 5000, &ignored);
}

// Appends `entry` to the PATH unless it is there already; records it when
// it was added.
bool AddPathEntry(bool machine, const std::wstring& entry, ShellRecord& record) {
  const HKEY key = OpenEnvironment(machine, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key == nullptr) return false;
  auto path = ReadPath(key);
  std::size_t length = 0;
  bool done = path.has_value();
  if (done && FindEntry(*path, entry, length) == std::wstring::npos) {
    if (!path->empty() && path->back() != L';') *path += L';';
    *path += entry;
    done = WritePath(key, *path);
    if (done) {
      record.path_machine = machine;
      record.path_entry = entry;
    }
  }
  RegCloseKey(key);
  if (done) AnnounceEnvironment();
  return done;
}

void RemovePathEntry(bool machine, const std::wstring& entry) {
  const HKEY key = OpenEnvironment(machine, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (key == nullptr) return;
  auto path = ReadPath(key);
  std::size_t length = 0;
  const std::size_t at = path ? FindEntry(*path, entry, length) : std::wstring::npos;
  if (at != std::wstring::npos) {
    // The entry and one separator beside it: the separator before it, or
    // the one after when it stands first.
    const std::size_t from = at > 0 ? at - 1 : at;
    const std::size_t to = at > 0 || at + length == path->size() ? at + length : at + length + 1;
    path->erase(from, to - from);
    if (path->empty()) {
      RegDeleteValueW(key, L"Path");
    } else {
      WritePath(key, *path);
    }
    AnnounceEnvironment();
  }
  RegCloseKey(key);
}

}  // namespace

bool AddShellIntegration(const SetupSettings& settings, const InstallChoices& choices,
                         const ProductInfo& product, bool elevated, ShellRecord& record,
                         std::wstring& problem) {
  const auto link = [&](const std::wstring& folder, const std::wstring& name,
                        const std::wstring& target) {
    const std::wstring path = Cat({folder, L"\\", name, L".lnk"});
    // Recorded first: a link written in part goes too.
    record.links.push_back(path);
    if (!MakeLink(path, target)) problem = Cat({L"Cannot create the shortcut ", path});
    return problem.empty();
  };
  if (choices.path != PathScope::kNone && !settings.modify_path.empty()) {
    const bool machine = choices.path == PathScope::kMachine;
    if (!AddPathEntry(machine, Cat({choices.target, L"\\", settings.modify_path}), record)) {
      problem = machine ? L"Cannot change the machine's PATH." : L"Cannot change the user's PATH.";
      return false;
    }
  }
  if (choices.start_menu_folder && !choices.start_menu_folder->empty()) {
    const std::wstring programs = KnownFolder(elevated ? kCommonPrograms : kUserPrograms);
    const std::wstring folder =
        programs.empty() ? programs : MakeFolders(programs, *choices.start_menu_folder, record);
    if (folder.empty()) {
      problem = Cat({L"Cannot create the Start-menu folder ", *choices.start_menu_folder});
      return false;
    }
    for (const Shortcut& shortcut : settings.shortcuts)
      if (!link(folder, shortcut.name, Cat({choices.target, L"\\", shortcut.target}))) return false;
    if (!link(folder, Cat({L"Uninstall ", product.name}),
              Cat({choices.target, L"\\", kUninstallerName}))) {
      return false;
    }
  }
  if (choices.desktop_shortcut && settings.desktop_shortcut) {
    const std::wstring desktop = KnownFolder(elevated ? kPublicDesktop : kUserDesktop);
    if (!link(desktop, settings.desktop_shortcut->name,
              Cat({choices.target, L"\\", settings.desktop_shortcut->target}))) {
      return false;
    }
  }
  return true;
}

void RemoveShellIntegration(const ShellRecord& record) {
  for (const std::wstring& link : record.links)
    DeleteFileW(link.c_str());
  for (auto folder = record.folders.rbegin(); folder != record.folders.rend(); ++folder)
    RemoveDirectoryW(folder->c_str());
  if (!record.path_entry.empty()) RemovePathEntry(record.path_machine, record.path_entry);
}

}  // namespace vsk::installer
