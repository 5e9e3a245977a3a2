// Files and folders reached the way a program that runs elevated must reach
// them: every folder of a path opened part by part, each relative to the
// handle of the folder above it (NtCreateFile with a root directory), never
// through a link (a junction or symbolic link opens as itself and is
// refused), and held until the run ends without letting anyone delete or
// rename it. Files in them are created, opened, renamed and deleted relative
// to those handles, so no name is ever looked up twice.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "folder_rights.hpp"

namespace vsk::installer {

// A new file `name` in `folder`, open for reading and writing while others
// may only read it; nullptr when anything is there already (a link included) or
// it cannot be made.
HANDLE CreateFileIn(HANDLE folder, std::wstring_view name);
// The existing file `name` in `folder`, open for reading (and `access`)
// while others may only read it; nullptr when there is none, it cannot be
// opened or it is a link.
HANDLE OpenFileIn(HANDLE folder, std::wstring_view name, ACCESS_MASK access = 0);

enum class Outcome { kDone, kAbsent, kFailed };
// Deletes the file `name` in `folder` (a link as itself, never what it
// points to).
Outcome DeleteIn(HANDLE folder, std::wstring_view name);
// Renames the file `name` in `from` to `to_name` in `to` (same volume).
Outcome MoveIn(HANDLE from, std::wstring_view name, HANDLE to, std::wstring_view to_name,
               bool replace);
// Makes the folder `path` (absolute), which must not exist, with
// `security`, in one step, and holds it: nobody may delete or rename it
// while the handle is open, and everybody may open it without sharing
// deletion (it may be a program's current folder).
HANDLE CreateNewFolder(std::wstring_view path, PSECURITY_DESCRIPTOR security);

// Deletes what `handle` (open with DELETE access) is open on once its last
// handle closes; false when it cannot go (a folder that is not empty, a
// running program's file).
bool MarkForDeletion(HANDLE handle);

// The folders a run holds, by absolute path ("C:\a\b" or "\\server\share\a",
// without a trailing "\").
class HeldFolders {
 public:
  // Existing folders at or below `checked` (none when it is empty) must be
  // trusted (folder_rights.hpp, kOwnerAndWriters); folders at or below
  // `removable` are held so that they can be removed once empty; new folders
  // are made with `security` (nullptr: inherited from the folder above).
  HeldFolders(std::wstring checked, std::wstring removable, PSECURITY_DESCRIPTOR security)
      : checked_(std::move(checked)),
        removable_(std::move(removable)),
        security_(security),
        user_(CurrentUser()) {}
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;
  ~HeldFolders();

  // kOpen: only what exists; kCreate: whatever is missing is made.
  enum class Reach { kOpen, kCreate };
  // The held folder `path`, opening (or making) it and the folders above it
  // first. nullptr either when it does not exist (kOpen; `problem` stays
  // empty) or when it is refused or cannot be reached or made (`problem`
  // says why).
  HANDLE Get(std::wstring_view path, Reach reach, std::wstring& problem);

  // Removes the held folders below `root` (all of them when it is empty)
  // that are empty, deepest first; only those this run made when
  // `made_only`.
  void RemoveEmpty(std::wstring_view root, bool made_only);
  // Removes the held folder `path` when it is empty.
  bool Remove(std::wstring_view path);

 private:
  struct Held {
    std::wstring path;
    HANDLE handle;
    bool made;
  };
  HANDLE Open(HANDLE parent, std::wstring_view path, std::wstring_view name, Reach reach,
              std::wstring& problem);

  std::wstring checked_;
  std::wstring removable_;
  PSECURITY_DESCRIPTOR security_;
  std::unique_ptr<BYTE[]> user_;
  std::vector<Held> held_;
};

enum class FolderVerdict { kAccepted, kLink, kOpenToOthers };
// How an existing folder on the way is judged, from its attributes and,
// where others must not be able to change it, its security descriptor
// (`security`, with `self` the user running): a link (a reparse point: a
// junction or symbolic link) is never followed.
// `checked` without a descriptor (it could not be read) is not trusted.
FolderVerdict JudgeFolder(DWORD attributes, bool checked, PSECURITY_DESCRIPTOR security, PSID self);

// Whether `path` is `root` or lies below it; never for an empty root.
bool IsAtOrBelow(std::wstring_view path, std::wstring_view root);

}  // namespace vsk::installer
