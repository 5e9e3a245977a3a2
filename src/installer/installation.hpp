// One install run: every member of the first archive but the installer's
// own (Installer\...) and every member of the setup's second block, into
// the target folder, then Uninstall.exe, its list and the uninstall key.
//
// All or nothing: every name is checked before anything is written, and the
// run keeps a journal of the files and folders it created; any failure (or
// Cancel) removes them, and the folders it made that are left empty, before
// it reports. A file already in the way (an earlier install's) is moved
// aside rather than overwritten, and so is the earlier uninstall key saved:
// a failed reinstall puts them back, so the earlier install still runs and
// still uninstalls.
//
// The folders are reached through held handles (held_folders.hpp): the run
// refuses, before it writes anything, a folder on the way that is a link
// and, when it runs elevated, a target that others than the administrators
// (and the user running it) can change; the folders it makes when elevated
// have the rights of Program Files' folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vsk/vsk.hpp>

#include "failure_handler.hpp"
#include "folder_rights.hpp"
#include "held_folders.hpp"
#include "install_list.hpp"
#include "name_probe.hpp"
#include "product_info.hpp"
#include "progress_window.hpp"
#include "setup_files.hpp"
#include "setup_settings.hpp"
#include "uninstall_key.hpp"

namespace vsk::installer {

struct InstallRequest {
  SetupFiles files;     // the setup file and the copy of its first archive
  std::wstring target;  // the install folder, absolute, no trailing "\"
  ProductInfo product;
  bool elevated = false;
  bool silent = false;  // no message box, whether or not there is a window
  SetupSettings settings;
  InstallChoices choices;  // what to install; its target is `target`
  std::wstring identity;   // the uninstall key's name
  // What the run did, a line each, and the file it goes to at the end (on
  // success and on failure alike); no log when empty.
  std::wstring log;
  std::wstring log_path;
};

// Writes `request.log` to `request.log_path`, when there is one.
void SaveLog(const InstallRequest& request);

class Installation final : public FailureHandler {
 public:
  // `request` must outlive the run; `window` is nullptr for a silent install.
  Installation(InstallRequest& request, ProgressWindow* window);

  // Returns only when everything is installed and registered: the exit code,
  // 3010 when a replaced file is left for the next restart to delete.
  int Run();

  [[noreturn]] void Fail(const vsk::Exception& failure) override;
  // Undoes the run, reports `message` (unless silent) and ends the process:
  // exit code 1, or 1602 when the user cancelled.
  [[noreturn]] void Fail(const std::wstring& message);

 private:
  // Walks both archives: checks every member's name, or installs it.
  void ForEachMember(bool install);
  void CheckMember(const vsk::ArchiveMember& member, const std::wstring& name);
  void InstallMember(vsk::TVSInstCompress& component, vsk::TStream& archive,
                     const vsk::ArchiveInfo& info, const vsk::ArchiveMember& member,
                     const std::wstring& name);
  void CopyStoredMember(vsk::TStream& out, vsk::TStream& archive, std::int32_t size);
  void OnProgress(std::int32_t& percent);
  void CheckCancel();

  std::wstring PathOf(std::wstring_view relative) const;
  // The held folder `relative` (below the target; "" for the target), made
  // when missing (kCreate); nullptr when missing (kOpen). A refusal fails
  // the run.
  HANDLE Folder(std::wstring_view relative, HeldFolders::Reach reach);
  // The held folder the file `relative` lies in, or nullptr when it is gone
  // or cannot be reached (a link on the way): for the steps that must not
  // fail (undoing, removing what an earlier install left).
  HANDLE FolderHolding(std::wstring_view relative);
  // Creates the file `relative` anew after setting aside what is there;
  // journaled.
  HANDLE CreateNew(std::wstring_view relative);
  void WriteNew(std::wstring_view relative, std::string_view bytes);
  void SetAside(HANDLE folder, std::wstring_view relative);
  bool DropSetAside();
  void InstallUninstaller();
  void AddToShell();
  void RemovePreviousLeftovers();
  void RemovePreviousShellItems();
  void Note(std::wstring_view what, std::wstring_view detail);
  void Undo();

  InstallRequest& request_;
  ProgressWindow* window_;
  SecurityDescriptor new_folder_rights_;
  HeldFolders folders_;
  std::optional<InstallList> previous_;  // the list of an earlier install here
  // The setup's second block, looked up (a scan of the setup file) once for
  // both walks.
  std::unique_ptr<vsk::TStream> second_block_;

  // The journal: what this run created (names below the target), in order;
  // the folders it made are HeldFolders' own.
  std::vector<std::wstring> created_files_;
  // Where each file set aside was (below the target); the n-th is called
  // "<n>" in the set-aside folder.
  std::vector<std::wstring> set_aside_;
  std::wstring aside_name_;        // the set-aside folder, in the target folder
  HANDLE aside_folder_ = nullptr;  // made for the first file set aside
  bool key_written_ = false;
  std::optional<SavedKey> previous_key_;  // the key as it was before this run

  InstallList list_;
  ShellRecord shell_added_;                     // what this run added to the shell, for Undo
  vsk::MemberNameSet names_;                    // every member's, for the check
  NameProbe name_probe_{request_.elevated};     // ... and whether the system stores it
  std::optional<vsk::TFileStream> member_out_;  // the member being written
  std::wstring member_name_;                    // empty between members
  std::int64_t total_stored_ = 0;               // stored bytes of every member
  std::int64_t done_stored_ = 0;                // ... of the members installed
  std::int32_t member_stored_ = 0;              // ... of the member being written
  std::uint64_t installed_bytes_ = 0;
  bool failing_ = false;
};

}  // namespace vsk::installer
