/*
 * Reaches files and folders through handles opened relative to their parent with NtCreateFile,
 * opening a link as itself and refusing it. HeldFolders::Get walks a path from its root (a drive
 * or UNC share) downward, recursing to the parent first. Open opens or makes each part, judges it,
 * and keeps its handle in `held_`, so that later parts and callers reuse the handle instead of
 * looking the name up again. Held handles keep others from deleting or renaming the folders until
 * RemoveEmpty, Remove or the destructor lets them go.
 */
#include "held_folders.hpp"

#include <winternl.h>

#include <algorithm>
#include <memory>

#include "files.hpp"

namespace vsk::installer {
namespace {

constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder may be read and written in, never deleted or renamed.
constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kFile =
    FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
constexpr ULONG kFolder =
    FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// `name` relative to `folder`, or, without a folder, an NT path.
HANDLE OpenIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security, NTSTATUS& status) {
  UNICODE_STRING text{};
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = folder;
  attributes.ObjectName = &text;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = security;
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // UNICODE_STRING lengths are 16-bit byte counts, so a name over 32767 characters cannot be
  // expressed and is answered as not found rather than wrapping.
  status = name.size() > 32767
               ? kNameNotFound
               : NtCreateFile(&handle, access, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                              share, disposition, options, nullptr, 0);
  return status >= 0 ? handle : nullptr;
}

bool IsMissing(NTSTATUS status) {
  return status == kNameNotFound || status == kPathNotFound;
}

bool IsLink(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  // Information that cannot be read is treated as a link, so the file is refused.
  return !GetFileInformationByHandle(handle, &info) ||
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// "C:" or "\\server\share": where a path starts, and its NT name ("\??\C:\",
// "\??\UNC\server\share\"); empty when `path` is no such root.
std::wstring RootName(std::wstring_view path) {
  if (path.size() == 2 && path[1] == L':') return Cat({L"\\??\\", path, L"\\"});
  if (path.starts_with(L"\\\\") && std::count(path.begin(), path.end(), L'\\') == 3 &&
      path.back() != L'\\') {
    return Cat({L"\\??\\UNC", path.substr(1), L"\\"});
  }
  return {};
}

}  // namespace

FolderVerdict JudgeFolder(DWORD attributes, bool checked, PSECURITY_DESCRIPTOR security,
                          PSID self) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FolderVerdict::kLink;
  // A link is refused before any rights are looked at, and rights are judged only at or below
  // `checked_`.
  if (checked && (security == nullptr || !IsTrusted(security, self, Trust::kOwnerAndWriters))) {
    return FolderVerdict::kOpenToOthers;
  }
  return FolderVerdict::kAccepted;
}

bool IsAtOrBelow(std::wstring_view path, std::wstring_view root) {
  // The character after the root must be a separator: with root "C:\a", "C:\a\b" counts but
  // "C:\ab" does not.
  return !root.empty() && path.size() >= root.size() &&
         SameName(path.substr(0, root.size()), root) &&
         (path.size() == root.size() || path[root.size()] == L'\\');
}

HANDLE CreateFileIn(HANDLE folder, std::wstring_view name) {
  NTSTATUS status = 0;
  // FILE_CREATE fails when any entry of that name exists, and FILE_OPEN_REPARSE_POINT keeps a link
  // there from being followed.
  return OpenIn(folder, name, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, FILE_SHARE_READ,
                FILE_CREATE, kFile, nullptr, status);
}

HANDLE OpenFileIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access) {
  NTSTATUS status = 0;
  const HANDLE file = OpenIn(folder, name, GENERIC_READ | READ_CONTROL | access, FILE_SHARE_READ,
                             FILE_OPEN, kFile, nullptr, status);
  // The link check runs on the open handle, so the name is looked up only once.
  if (file != nullptr && IsLink(file)) {
    CloseHandle(file);
    return nullptr;
  }
  return file;
}

HANDLE CreateNewFolder(std::wstring_view path, PSECURITY_DESCRIPTOR security) {
  NTSTATUS status = 0;
  return OpenIn(nullptr, Cat({L"\\??\\", path}), kFolderAccess, kShareHeld, FILE_CREATE, kFolder,
                security, status);
}

bool MarkForDeletion(HANDLE handle) {
  // The mark works through the handle: the entry goes when its last handle closes, and a folder
  // that is not empty refuses the mark.
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

Outcome DeleteIn(HANDLE folder, std::wstring_view name) {
  NTSTATUS status = 0;
  // Every sharing mode is allowed so that another open handle does not block this one; the
  // deletion itself still waits for the last handle.
  const HANDLE file =
      OpenIn(folder, name, DELETE | SYNCHRONIZE, kShareAll, FILE_OPEN, kFile, nullptr, status);
  if (file == nullptr) return IsMissing(status) ? Outcome::kAbsent : Outcome::kFailed;
  const bool deleted = MarkForDeletion(file);
  CloseHandle(file);
  return deleted ? Outcome::kDone : Outcome::kFailed;
}

Outcome MoveIn(HANDLE from, std::wstring_view name, HANDLE to, std::wstring_view to_name,
               bool replace) {
  NTSTATUS status = 0;
  const HANDLE file =
      OpenIn(from, name, DELETE | SYNCHRONIZE, kShareAll, FILE_OPEN, kFile, nullptr, status);
  if (file == nullptr) return IsMissing(status) ? Outcome::kAbsent : Outcome::kFailed;
  const ULONG bytes = static_cast<ULONG>(to_name.size() * sizeof(wchar_t));
  const ULONG size = sizeof(FILE_RENAME_INFORMATION) + bytes;
  // Rounded up to whole ULONG_PTRs, the buffer holds at least `size` bytes and is aligned for the
  // structure.
  const auto buffer = std::make_unique<ULONG_PTR[]>(size / sizeof(ULONG_PTR) + 1);
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.get());
  rename->ReplaceIfExists = replace;
  rename->RootDirectory = to;
  rename->FileNameLength = bytes;
  std::copy(to_name.begin(), to_name.end(), rename->FileName);
  IO_STATUS_BLOCK io{};
  status = NtSetInformationFile(file, &io, rename, size, FileRenameInformation);
  CloseHandle(file);
  return status >= 0 ? Outcome::kDone : Outcome::kFailed;
}

HeldFolders::~HeldFolders() {
  for (const Held& held : held_)
    CloseHandle(held.handle);
}

HANDLE HeldFolders::Get(std::wstring_view path, Reach reach, std::wstring& problem) {
  for (const Held& held : held_)
    if (SameName(held.path, path)) return held.handle;
  const std::wstring root = RootName(path);
  // A root is only ever opened, never made, whatever `reach` says.
  if (!root.empty()) return Open(nullptr, path, root, Reach::kOpen, problem);
  const std::size_t slash = path.find_last_of(L'\\');
  // A path without a "\", or one that starts or ends with it, has no parent to recurse to; "C:\a"
  // splits into the parent "C:" and the name "a".
  if (slash == std::wstring_view::npos || slash == 0 || slash + 1 == path.size()) {
    problem = Cat({path, L" is no absolute folder path."});
    return nullptr;
  }
  const HANDLE parent = Get(path.substr(0, slash), reach, problem);
  return parent == nullptr ? nullptr : Open(parent, path, path.substr(slash + 1), reach, problem);
}

HANDLE HeldFolders::Open(HANDLE parent, std::wstring_view path, std::wstring_view name, Reach reach,
                         std::wstring& problem) {
  // Held so that it can be removed once empty (the run's own folders too).
  const ACCESS_MASK access = kFolderAccess | (IsAtOrBelow(path, removable_) ? DELETE : 0);
  NTSTATUS status = 0;
  HANDLE folder = OpenIn(parent, name, access, kShareHeld, FILE_OPEN, kFolder, nullptr, status);
  const bool make =
      folder == nullptr && IsMissing(status) && parent != nullptr && reach != Reach::kOpen;
  if (make) {
    // In one step with its rights: a folder made first and opened
    // afterwards could have been replaced in between.
    folder = OpenIn(parent, name, kFolderAccess | DELETE, kShareHeld, FILE_CREATE, kFolder,
                    security_, status);
  }
  if (folder == nullptr) {
    // A missing folder under a parent with kOpen leaves `problem` empty, which means "does not
    // exist"; a missing root or a failed make is reported.
    if (make || parent == nullptr || !IsMissing(status)) {
      problem = Cat({L"Cannot open or create ", path});
    }
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool checked = IsAtOrBelow(path, checked_);
  const SecurityDescriptor security =
      checked ? SecurityOf(folder) : SecurityDescriptor(nullptr, &LocalFree);
  const FolderVerdict verdict =
      make ? FolderVerdict::kAccepted
      : !GetFileInformationByHandle(folder, &info)
          ? FolderVerdict::kLink
          : JudgeFolder(info.dwFileAttributes, checked, security.get(), SidOf(user_));
  if (verdict != FolderVerdict::kAccepted) {
    CloseHandle(folder);
    problem =
        Cat({path, verdict == FolderVerdict::kLink ? L" is a link (junction or symbolic link)."
                                                   : kOpenToOthersText});
    return nullptr;
  }
  // `made` records that this run made the folder, so RemoveEmpty with `made_only` leaves alone
  // every folder that was there before.
  held_.push_back({std::wstring(path), folder, make});
  return folder;
}

void HeldFolders::RemoveEmpty(std::wstring_view root, bool made_only) {
  const auto candidate = [&](const Held& held) {
    // With a root, only folders strictly below it qualify, and the root itself stays.
    return (!made_only || held.made) &&
           (root.empty() || (held.path.size() > root.size() && IsAtOrBelow(held.path, root)));
  };
  // The longest paths first (a folder's path is longer than its parent's):
  // a folder whose children went may go after them.
  for (std::size_t shorter_than = std::wstring::npos;;) {
    std::size_t length = 0;
    for (const Held& held : held_)
      if (candidate(held) && held.path.size() < shorter_than)
        length = std::max(length, held.path.size());
    if (length == 0) break;
    for (Held& held : held_) {
      // The mark fails on a folder that still holds anything, so such a folder stays held, and so
      // does its parent, which is not empty either.
      if (candidate(held) && held.path.size() == length && MarkForDeletion(held.handle)) {
        CloseHandle(held.handle);
        held.made = false;
        held.path.clear();  // gone: no candidate any more
      }
    }
    shorter_than = length;
  }
  // Cleared entries are erased only after the loops, which keeps the iteration over `held_` valid.
  std::erase_if(held_, [](const Held& held) { return held.path.empty(); });
}

bool HeldFolders::Remove(std::wstring_view path) {
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (!SameName(held->path, path)) continue;
    if (!MarkForDeletion(held->handle)) return false;
    CloseHandle(held->handle);
    held_.erase(held);
    return true;
  }
  return false;
}

}  // namespace vsk::installer
