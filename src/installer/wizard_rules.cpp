#include "wizard_rules.hpp"

#include <windows.h>

#include "files.hpp"

namespace vsk::installer {
namespace {

bool IsForbiddenInName(wchar_t c) {
  return c < 32 || std::wstring_view(L"<>:\"/|?*").find(c) != std::wstring_view::npos;
}

wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
}

// Whether a part of a path names a device whatever the folder: "CON",
// "nul.txt", "COM1 " (the system drops an extension and trailing blanks).
bool IsDeviceName(std::wstring_view part) {
  std::wstring base;
  for (const wchar_t c : part.substr(0, part.find(L'.')))
    base += AsciiUpper(c);
  while (!base.empty() && base.back() == L' ')
    base.pop_back();
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (base == device) return true;
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// The parts of `path` after its root, split at "\".
std::vector<std::wstring_view> PartsOf(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find(L'\\');
    parts.push_back(path.substr(0, end));
    if (end == std::wstring_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

// How long the root of `folder` is: 3 for "C:\", up to the share's end for
// "\\server\share\", else 0 (relative, or rooted on no drive).
std::size_t RootLength(std::wstring_view folder) {
  const bool letter = folder.size() >= 3 && AsciiUpper(folder[0]) >= L'A' &&
                      AsciiUpper(folder[0]) <= L'Z' && folder[1] == L':' && folder[2] == L'\\';
  if (letter) return 3;
  if (!folder.starts_with(L"\\\\")) return 0;
  const std::size_t server_end = folder.find(L'\\', 2);
  if (server_end == std::wstring_view::npos || server_end == 2) return 0;
  const std::size_t share_end = folder.find(L'\\', server_end + 1);
  if (share_end == server_end + 1) return 0;
  return share_end == std::wstring_view::npos ? folder.size() : share_end + 1;
}

// Whether a part is a name a file can have: no forbidden character, not
// empty, not "." or "..", not ending in a dot or a blank (which the system
// would drop).
bool IsUsablePart(std::wstring_view part) {
  if (part.empty() || part == L"." || part == L"..") return false;
  if (part.back() == L'.' || part.back() == L' ') return false;
  for (const wchar_t c : part)
    if (IsForbiddenInName(c)) return false;
  return true;
}

// The nearest folder of `folder` (itself or one above) that exists; a file
// on the way is reported in `file`.
std::wstring NearestExisting(std::wstring folder, std::size_t root_length, std::wstring& file) {
  while (folder.size() > root_length) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) file = folder;
      return folder;
    }
    const std::size_t slash = folder.rfind(L'\\');
    folder.resize(slash == std::wstring::npos || slash < root_length ? root_length : slash);
  }
  return folder;
}

bool IsWritableDrive(const std::wstring& root) {
  const UINT type = GetDriveTypeW(root.c_str());
  if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN || type == DRIVE_CDROM) return false;
  DWORD flags = 0;
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
    return false;
  return (flags & FILE_READ_ONLY_VOLUME) == 0;
}

}  // namespace

std::optional<FolderRefusal> FolderNameProblem(std::wstring_view folder) {
  const std::size_t root = RootLength(folder);
  if (root == 0) return FolderRefusal{Text::kFolderNotAbsolute, {}};
  std::wstring_view rest = folder.substr(root);
  while (rest.ends_with(L'\\'))
    rest.remove_suffix(1);
  for (const std::wstring_view part : PartsOf(rest)) {
    if (IsDeviceName(part)) return FolderRefusal{Text::kFolderDevice, std::wstring(part)};
    if (!IsUsablePart(part)) return FolderRefusal{Text::kFolderInvalid, {}};
  }
  return std::nullopt;
}

std::optional<FolderRefusal> FolderProblem(std::wstring_view folder, std::uint64_t required,
                                           std::uint64_t& available) {
  available = 0;
  if (auto problem = FolderNameProblem(folder)) return problem;
  const std::size_t root_length = RootLength(folder);
  std::wstring root(folder.substr(0, root_length));
  if (!root.ends_with(L'\\')) root += L'\\';
  std::wstring path(folder);
  while (path.size() > root_length && path.ends_with(L'\\'))
    path.pop_back();
  std::wstring file;
  const std::wstring existing = NearestExisting(path, root_length, file);
  if (!file.empty()) return FolderRefusal{Text::kFolderIsFile, file};
  if (!IsWritableDrive(root)) return FolderRefusal{Text::kFolderDrive, path};
  ULARGE_INTEGER free_bytes{};
  if (GetDiskFreeSpaceExW(existing.c_str(), &free_bytes, nullptr, nullptr))
    available = free_bytes.QuadPart;
  if (available < required) return FolderRefusal{Text::kFolderSpace, {}};
  return std::nullopt;
}

bool IsUsableStartMenuFolder(std::wstring_view name) {
  if (name.empty() || name.back() == L'\\') return false;
  for (const std::wstring_view part : PartsOf(name))
    if (!IsUsablePart(part) || IsDeviceName(part)) return false;
  return true;
}

void TickComponent(const std::vector<Component>& components, std::vector<bool>& ticked,
                   std::size_t index, bool on) {
  const auto index_of = [&](const std::wstring& id) {
    for (std::size_t i = 0; i < components.size(); ++i)
      if (components[i].id == id) return i;
    return components.size();
  };
  const auto depends_on = [&](std::size_t dependent, std::size_t dependency) {
    for (const std::wstring& id : components[dependent].depends)
      if (index_of(id) == dependency) return true;
    return false;
  };
  // The components that change with it, found breadth first: what it needs
  // when ticked, what needs it when unticked.
  std::vector<std::size_t> changing{index};
  std::vector<bool> seen(components.size(), false);
  seen[index] = true;
  for (std::size_t next = 0; next < changing.size(); ++next) {
    for (std::size_t other = 0; other < components.size(); ++other) {
      const bool linked =
          on ? depends_on(changing[next], other) : depends_on(other, changing[next]);
      if (!linked || seen[other]) continue;
      seen[other] = true;
      changing.push_back(other);
    }
  }
  if (!on) {
    for (const std::size_t i : changing)
      if (components[i].required) return;
  }
  for (const std::size_t i : changing)
    ticked[i] = on;
}

}  // namespace vsk::installer
