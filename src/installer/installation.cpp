#include "installation.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include <vsk/member_names.hpp>
#include <vsk/name_encoding.hpp>

#include "files.hpp"
#include "install_choices.hpp"
#include "shell_integration.hpp"
#include "upgrade.hpp"

namespace vsk::installer {
namespace {

// A member name as UTF-16, decoded as its archive declares; "/" as "\".
// Nothing when the bytes are not text of that encoding: such a name cannot
// be written as the archive means it.
std::optional<std::wstring> WideName(const std::string& name, vsk::NameEncoding encoding) {
  auto wide = vsk::MemberNameToWide(name, encoding);
  if (wide) std::replace(wide->begin(), wide->end(), L'/', L'\\');
  return wide;
}

std::wstring Wide(std::string_view utf8) {
  return vsk::Utf8ToWide(utf8).value_or(std::wstring(L"?"));
}

std::wstring KeyPathOf(bool machine, const std::wstring& name) {
  return Cat({machine ? L"HKLM\\" : L"HKCU\\", UninstallKeyPath(name)});
}

bool ListsName(const std::vector<std::wstring>& names, std::wstring_view name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::wstring& listed) { return SameName(listed, name); });
}

}  // namespace

void SaveLog(const InstallRequest& request) {
  if (!request.log_path.empty()) WriteTextFile(request.log_path, request.log);
}

Installation::Installation(InstallRequest& request, ProgressWindow* window)
    : request_(request),
      window_(window),
      new_folder_rights_(request_.elevated ? SecurityFromSddl(kAdministratorsOnly)
                                           : SecurityDescriptor(nullptr, &LocalFree)),
      folders_(request_.elevated ? request_.target : std::wstring(), request_.target,
               new_folder_rights_.get()) {
  list_.machine = request_.elevated;
  list_.product = request_.identity;
  list_.version = request_.product.version;
  // Named for the process, so that a run never meets a folder that another
  // left behind.
  aside_name_ = Cat({L"Setup-replaced-", Decimal(GetCurrentProcessId())});
}

void Installation::ForEachMember(bool install) {
  const auto walk = [&](vsk::TStream& archive, bool first) {
    archive.SetPosition(0);
    vsk::TVSInstCompress component;
    vsk::AttachLzmaMembers(component);
    if (window_ != nullptr) {
      component.OnShowProgress = [this](std::int32_t& percent) { OnProgress(percent); };
    }
    const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
    vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& member) {
      const vsk::NameEncoding encoding = vsk::NameEncodingOf(info.Header);
      const auto decoded = WideName(member.Name, encoding);
      if (!decoded) {
        Fail(encoding == vsk::NameEncoding::kUtf8
                 ? L"A member's name is not the UTF-8 text its archive declares."
                 : L"A member's name holds bytes the system code page does not define.");
      }
      const std::wstring& name = *decoded;
      if (first && IsInstallerMember(name)) return;
      // A member of a component not chosen is neither checked nor written.
      if (!IsChosenMember(request_.settings, request_.choices, name)) return;
      if (install) {
        InstallMember(component, archive, info, member, name);
      } else {
        CheckMember(member, name);
      }
    });
  };
  walk(*request_.files.data, true);
  // The launcher leaves the second block inside the setup file.
  if (!second_block_) second_block_ = OpenSecondBlock(*request_.files.setup);
  walk(*second_block_, false);
}

void Installation::CheckMember(const vsk::ArchiveMember& member, const std::wstring& name) {
  if (const auto refusal = names_.Add(vsk::WideToUtf8(name))) {
    const bool earlier = !refusal->Earlier.empty();
    Fail(Cat({L"Cannot install \"", name, L"\": it ",
              Wide(vsk::DescribeMemberNameProblem(refusal->Problem)), earlier ? L" (\"" : L"",
              Wide(refusal->Earlier), earlier ? L"\")." : L"."}));
  }
  if (!name_probe_.CanStore(name)) {
    Fail(Cat({L"Cannot install \"", name,
              L"\": this system cannot store its name (under Wine: run it in a UTF-8 locale)."}));
  }
  total_stored_ += member.Entry.CompressedSize;
}

int Installation::Run() {
  // The installer's own files in the folder: no member may take their names.
  for (const std::wstring_view own :
       {kUninstallerName, kInstallListName, std::wstring_view(aside_name_)})
    names_.Add(vsk::WideToUtf8(own));
  ForEachMember(false);
  // Before anything is written: the folders on the way that exist already
  // must be no links, and, for an elevated run, the target no folder that
  // others may change.
  std::wstring problem;
  if (!folders_.Get(request_.target, HeldFolders::Reach::kOpen, problem) && !problem.empty()) {
    Fail(problem);
  }
  // Another installer's earlier install goes first, and must go.
  if (const std::wstring& key = request_.settings.migrate_uninstall_key; !key.empty()) {
    if (!MigrateFrom(key, request_.elevated, problem)) Fail(problem);
    Note(L"Removed the earlier installation of", key);
  }
  const HANDLE target = Folder(L"", HeldFolders::Reach::kCreate);
  if (const HANDLE list = OpenFileIn(target, kInstallListName)) {
    if (!request_.elevated || IsTrusted(list, Trust::kOwnerAndWriters)) {
      if (const auto text = ReadAll(list)) previous_ = ParseInstallList(*text);
    }
    CloseHandle(list);
  }
  previous_key_ = SaveUninstallKey(UninstallRoot(request_.elevated), request_.identity);
  ForEachMember(true);
  InstallUninstaller();
  // Past this point nothing fails: the new install is complete.
  const bool restart = DropSetAside();
  RemovePreviousLeftovers();
  return restart ? vsk::kExitRestartNeeded : vsk::kExitSucceeded;
}

std::wstring Installation::PathOf(std::wstring_view relative) const {
  return Cat({request_.target, relative.empty() ? L"" : L"\\", relative});
}

HANDLE Installation::Folder(std::wstring_view relative, HeldFolders::Reach reach) {
  std::wstring problem;
  const HANDLE folder = folders_.Get(PathOf(relative), reach, problem);
  if (!problem.empty()) Fail(problem);
  return folder;
}

HANDLE Installation::FolderHolding(std::wstring_view relative) {
  std::wstring ignored;
  return folders_.Get(PathOf(FolderOf(relative)), HeldFolders::Reach::kOpen, ignored);
}

HANDLE Installation::CreateNew(std::wstring_view relative) {
  const HANDLE folder = Folder(FolderOf(relative), HeldFolders::Reach::kCreate);
  SetAside(folder, relative);
  // Journaled before it is made: a file cut short is removed too.
  created_files_.emplace_back(relative);
  const HANDLE file = CreateFileIn(folder, FileNameOf(relative));
  if (file == nullptr) Fail(Cat({L"Cannot create ", PathOf(relative)}));
  return file;
}

void Installation::InstallMember(vsk::TVSInstCompress& component, vsk::TStream& archive,
                                 const vsk::ArchiveInfo& info, const vsk::ArchiveMember& member,
                                 const std::wstring& name) {
  CheckCancel();
  if (window_ != nullptr) window_->ShowFile(name);
  member_name_ = name;
  member_stored_ = member.Entry.CompressedSize;
  const HANDLE file = CreateNew(name);
  vsk::TFileStream& out =
      member_out_.emplace(vsk::WideToUtf8(PathOf(name)), reinterpret_cast<std::intptr_t>(file));
  const vsk::EntryHeader& entry = member.Entry;
  if (entry.Method == vsk::kMethodStored && window_ != nullptr) {
    CopyStoredMember(out, archive, entry.CompressedSize);
  } else {
    component.ExpandEntry(out, archive, entry.CompressedSize, entry.ExpandedSize, entry.Checksum,
                          entry.Method, info.MethodId, entry.KeyFlag);
  }
  // A cancelled refill ends the member early; what it wrote is not kept.
  CheckCancel();
  installed_bytes_ += static_cast<std::uint32_t>(out.Size());
  member_out_.reset();
  member_name_.clear();
  done_stored_ += member_stored_;
  member_stored_ = 0;
  list_.files.push_back(name);
  Note(L"Installed", PathOf(name));
}

// What ExpandEntry does for a stored member (a plain copy, which it never
// verifies), in slices, so that the window moves and Cancel is seen within a
// large one too.
void Installation::CopyStoredMember(vsk::TStream& out, vsk::TStream& archive, std::int32_t size) {
  constexpr std::int32_t kSlice = 1 << 20;  // bytes between two progress reports
  for (std::int32_t copied = 0; copied < size;) {
    const std::int32_t slice = std::min(kSlice, size - copied);
    out.CopyFrom(archive, slice);
    copied += slice;
    auto percent = static_cast<std::int32_t>(std::int64_t{copied} * 100 / size);
    OnProgress(percent);
    CheckCancel();
  }
}

void Installation::OnProgress(std::int32_t& percent) {
  if (total_stored_ > 0) {
    const std::int64_t done = done_stored_ + std::int64_t{member_stored_} * percent / 100;
    window_->Show(static_cast<int>(done * 100 / total_stored_));
  } else {
    window_->PumpMessages();
  }
  if (window_->CancelRequested()) percent = -1;
}

void Installation::CheckCancel() {
  if (window_ == nullptr) return;
  window_->PumpMessages();
  if (window_->CancelRequested()) Fail(L"Cancelled.");
}

// A file already at `relative` is moved aside, not overwritten, so that Undo
// can put it back: a rename into a folder of the run's own in the target,
// which works for a program that is running, too.
void Installation::SetAside(HANDLE folder, std::wstring_view relative) {
  if (aside_folder_ == nullptr) aside_folder_ = Folder(aside_name_, HeldFolders::Reach::kCreate);
  const std::wstring copy = Decimal(set_aside_.size());
  switch (MoveIn(folder, FileNameOf(relative), aside_folder_, copy, false)) {
    case Outcome::kAbsent:
      return;
    case Outcome::kFailed:
      Fail(Cat({L"Cannot replace ", PathOf(relative)}));
    case Outcome::kDone:
      set_aside_.emplace_back(relative);
  }
}

// After a success the replaced files go. One that cannot be deleted (a
// program still running) goes at the next restart where the run may arrange
// that (elevated, in the folder it checked): then it returns true.
bool Installation::DropSetAside() {
  if (aside_folder_ == nullptr) return false;
  bool restart = false;
  const std::wstring folder = PathOf(aside_name_);
  for (std::size_t index = 0; index < set_aside_.size(); ++index) {
    const std::wstring copy = Decimal(index);
    if (DeleteIn(aside_folder_, copy) == Outcome::kFailed && request_.elevated) {
      restart |= MoveFileExW(Cat({folder, L"\\", copy}).c_str(), nullptr,
                             MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
    }
  }
  // Registered after its files, so that it is empty when its turn comes.
  if (!folders_.Remove(folder) && request_.elevated) {
    restart |= MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  }
  aside_folder_ = nullptr;
  set_aside_.clear();
  return restart;
}

// Uninstall.exe is this very program; it knows from its name that it
// uninstalls. Then the shortcuts and the PATH entry, the list of what it is
// to remove, and the key that points to it.
void Installation::InstallUninstaller() {
  const HANDLE self = CreateFileW(OwnPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const auto program = self != INVALID_HANDLE_VALUE ? ReadAll(self) : std::nullopt;
  CloseHandle(self);
  if (!program) Fail(Cat({L"Cannot read ", OwnPath()}));
  WriteNew(kUninstallerName, *program);
  // The shortcuts point to the files, the uninstaller's too; the list
  // records them.
  AddToShell();
  WriteNew(kInstallListName, FormatInstallList(list_));
  const std::uint64_t bytes = installed_bytes_ + program->size();
  const SetupSettings& settings = request_.settings;
  key_written_ = true;
  if (!WriteUninstallKey(
          UninstallRoot(request_.elevated),
          {request_.product, request_.identity, request_.target, PathOf(kUninstallerName),
           static_cast<std::uint32_t>((bytes + 1023) / 1024), settings.display_name,
           settings.display_icon.empty() ? std::wstring() : PathOf(settings.display_icon),
           settings.url_info_about, settings.help_link, settings.contact})) {
    Fail(Cat({L"Cannot register ", request_.product.name, L" for uninstalling."}));
  }
  Note(L"Registered", KeyPathOf(request_.elevated, request_.identity));
}

// The shortcuts and the PATH entry the choices ask for. The new list keeps
// what an earlier install here added and this one wants again (a PATH
// entry already there is not added twice); Undo removes only what this run
// added.
void Installation::AddToShell() {
  std::wstring problem;
  const bool added = AddShellIntegration(request_.settings, request_.choices, request_.product,
                                         request_.elevated, shell_added_, problem);
  list_.shell = shell_added_;
  if (!added) Fail(problem);
  for (const std::wstring& link : shell_added_.links)
    Note(L"Created the shortcut", link);
  const ShellRecord* earlier = previous_ ? &previous_->shell : nullptr;
  if (!shell_added_.path_entry.empty()) {
    Note(shell_added_.path_machine ? L"Added to the machine's PATH" : L"Added to the user's PATH",
         shell_added_.path_entry);
  } else if (earlier != nullptr && request_.choices.path != PathScope::kNone &&
             earlier->path_machine == (request_.choices.path == PathScope::kMachine) &&
             SameName(earlier->path_entry, PathOf(request_.settings.modify_path))) {
    list_.shell.path_entry = earlier->path_entry;
    list_.shell.path_machine = earlier->path_machine;
  }
  if (earlier != nullptr) {
    for (const std::wstring& folder : earlier->folders)
      if (!ListsName(list_.shell.folders, folder)) list_.shell.folders.push_back(folder);
  }
}

void Installation::Note(std::wstring_view what, std::wstring_view detail) {
  request_.log += Cat({what, L": ", detail, L"\n"});
}

void Installation::WriteNew(std::wstring_view relative, std::string_view bytes) {
  const HANDLE file = CreateNew(relative);
  const bool written = WriteAll(file, bytes);
  if (!CloseHandle(file) || !written) Fail(Cat({L"Cannot write ", PathOf(relative)}));
}

// An install over an earlier one replaces it: the earlier install's files
// that this one did not write again go, and the folders that leaves empty,
// and so does its key when this one is registered elsewhere.
void Installation::RemovePreviousLeftovers() {
  if (!previous_) return;
  // names_ holds every member's name and the installer's own: what is
  // among them was written again (or is the uninstaller) and stays.
  for (const std::wstring& name : previous_->files) {
    const auto refusal = names_.Add(vsk::WideToUtf8(name));
    if (refusal && refusal->Problem == vsk::MemberNameProblem::kDuplicate) continue;
    const HANDLE folder = FolderHolding(name);
    if (folder != nullptr && DeleteIn(folder, FileNameOf(name)) == Outcome::kDone) {
      Note(L"Removed the earlier version's", PathOf(name));
    }
  }
  folders_.RemoveEmpty(request_.target, false);
  RemovePreviousShellItems();
  if (previous_->machine != list_.machine || previous_->product != list_.product) {
    DeleteUninstallKey(UninstallRoot(previous_->machine), previous_->product);
  }
}

// What the earlier install added to the shell and this one did not keep.
void Installation::RemovePreviousShellItems() {
  ShellRecord obsolete = previous_->shell;
  std::erase_if(obsolete.links,
                [&](const std::wstring& link) { return ListsName(list_.shell.links, link); });
  if (SameName(obsolete.path_entry, list_.shell.path_entry) &&
      obsolete.path_machine == list_.shell.path_machine) {
    obsolete.path_entry.clear();
  }
  RemoveShellIntegration(obsolete);
}

void Installation::Undo() {
  member_out_.reset();
  // A link an earlier install here had was only rewritten: it stays.
  if (previous_) {
    std::erase_if(shell_added_.links, [&](const std::wstring& link) {
      return ListsName(previous_->shell.links, link);
    });
  }
  RemoveShellIntegration(shell_added_);
  if (key_written_) {
    const HKEY root = UninstallRoot(request_.elevated);
    if (previous_key_) {
      RestoreUninstallKey(root, request_.identity, *previous_key_);
    } else {
      DeleteUninstallKey(root, request_.identity);
    }
  }
  for (auto file = created_files_.rbegin(); file != created_files_.rend(); ++file) {
    if (const HANDLE folder = FolderHolding(*file)) DeleteIn(folder, FileNameOf(*file));
  }
  for (std::size_t index = set_aside_.size(); index-- > 0;) {
    const std::wstring& name = set_aside_[index];
    if (const HANDLE folder = FolderHolding(name)) {
      MoveIn(aside_folder_, Decimal(index), folder, FileNameOf(name), true);
    }
  }
  folders_.RemoveEmpty({}, true);
}

void Installation::Fail(const vsk::Exception& failure) {
  Fail(Cat({member_name_.empty() ? L"" : L"Cannot install ", member_name_,
            member_name_.empty() ? L"" : L"\n", Describe(failure)}));
}

void Installation::Fail(const std::wstring& message) {
  // A failure while failing (no memory left for the message) ends the run
  // at once.
  if (failing_) ExitProcess(vsk::kExitFailed);
  failing_ = true;
  Undo();
  const bool cancelled = window_ != nullptr && window_->CancelRequested();
  Note(L"Failed", message);
  Note(L"Undone", L"every file, key, shortcut and PATH entry this run added");
  SaveLog(request_);
  EndWithReport(Cat({L"Setup failed. Nothing was installed.\n\n", message}),
                Cat({request_.product.name, L" Setup"}), request_.silent || cancelled,
                window_ != nullptr ? window_->handle() : nullptr,
                cancelled ? vsk::kExitCancelled : vsk::kExitFailed);
}

}  // namespace vsk::installer
