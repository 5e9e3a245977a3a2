#include "installation.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include <vsk/member_names.hpp>

#include "files.hpp"

namespace vsk::installer {
namespace {

// A member name, stored in the system code page, as UTF-16; "/" as "\".
std::wstring WideFromCodePage(const std::string& name) {
  if (name.empty()) return {};
  const int length = static_cast<int>(name.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), size);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  return wide;
}

std::wstring Wide(const std::string& utf8) {
  return vsk::Utf8ToWide(utf8).value_or(std::wstring(L"?"));
}

// The installer program itself travels in the first archive as
// "Installer\Varnskell.exe" (with whatever it needs beside it): not for the
// install folder.
bool IsInstallerMember(std::wstring_view name) {
  constexpr std::wstring_view kPrefix = L"Installer\\";
  return name.size() > kPrefix.size() && SameName(name.substr(0, kPrefix.size()), kPrefix);
}

// The folder, inside the target, that holds the files this run replaces
// until it has succeeded. Named for the process, so that a run never meets
// a folder that another left behind.
std::wstring AsideFolderName() {
  return L"Setup-replaced-" + Decimal(GetCurrentProcessId());
}

}  // namespace

Installation::Installation(InstallRequest request, ProgressWindow* window)
    : request_(std::move(request)), window_(window) {
  list_.machine = request_.elevated;
  list_.product = request_.product.name;
  aside_folder_ = request_.target + L"\\" + AsideFolderName();
}

void Installation::ForEachMember(const MemberVisitor& visit) {
  const auto walk = [&](vsk::TStream& archive, bool first) {
    vsk::TVSInstCompress component;
    vsk::AttachLzmaMembers(component);
    if (window_ != nullptr) {
      component.OnShowProgress = [this](std::int32_t& percent) { OnProgress(percent); };
    }
    const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
    vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& member) {
      const std::wstring name = WideFromCodePage(member.Name);
      if (first && IsInstallerMember(name)) return;
      visit(component, archive, info, member, name);
    });
  };
  request_.files.data->SetPosition(0);
  walk(*request_.files.data, true);
  // The launcher leaves the second block inside the setup file.
  if (!second_block_) second_block_ = OpenSecondBlock(*request_.files.setup);
  second_block_->SetPosition(0);
  walk(*second_block_, false);
}

void Installation::CheckMembers() {
  vsk::MemberNameSet names;
  // The installer's own files in the folder: no member may take their names.
  for (const std::wstring_view own : {kUninstallerName, kInstallListName}) {
    names.Add(vsk::WideToUtf8(own));
  }
  names.Add(vsk::WideToUtf8(AsideFolderName()));
  ForEachMember([&](vsk::TVSInstCompress&, vsk::TStream&, const vsk::ArchiveInfo&,
                    const vsk::ArchiveMember& member, const std::wstring& name) {
    if (const auto refusal = names.Add(vsk::WideToUtf8(name))) {
      std::wstring why = Wide(std::string(vsk::DescribeMemberNameProblem(refusal->Problem)));
      if (!refusal->Earlier.empty()) why += L" (\"" + Wide(std::string(refusal->Earlier)) + L"\")";
      Fail(L"The setup holds a file that cannot be installed: \"" + name + L"\" " + why + L".");
    }
    total_stored_ += member.Entry.CompressedSize;
  });
}

void Installation::Run() {
  CheckMembers();
  if (const auto text = ReadWholeFile(request_.target + L"\\" + std::wstring(kInstallListName))) {
    previous_ = ParseInstallList(*text);
  }
  previous_key_ = SaveUninstallKey(UninstallRoot(request_.elevated), request_.product.name);
  CreateFolders(request_.target);
  if (!IsFolder(request_.target)) Fail(L"Cannot create the folder " + request_.target);
  ForEachMember(
      [this](vsk::TVSInstCompress& component, vsk::TStream& archive, const vsk::ArchiveInfo& info,
             const vsk::ArchiveMember& member,
             const std::wstring& name) { InstallMember(component, archive, info, member, name); });
  InstallUninstaller();
  RemovePreviousLeftovers();
  DropSetAside();
}

void Installation::InstallMember(vsk::TVSInstCompress& component, vsk::TStream& archive,
                                 const vsk::ArchiveInfo& info, const vsk::ArchiveMember& member,
                                 const std::wstring& name) {
  CheckCancel();
  const std::wstring path = request_.target + L"\\" + name;
  CreateFolders(FolderOf(path));
  member_name_ = name;
  member_stored_ = member.Entry.CompressedSize;
  SetAside(path);
  // Journaled before it is opened: a file cut short is removed too.
  created_files_.push_back(path);
  vsk::TFileStream& out = member_out_.emplace(vsk::WideToUtf8(path), vsk::TFileMode::Create);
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

// Creates `path` and the folders above it that are missing, journaling each
// one it made.
void Installation::CreateFolders(const std::wstring& path) {
  // Past "C:\" or "\\server\share\": those are not made here.
  std::size_t at = path.starts_with(L"\\\\") ? path.find(L'\\', path.find(L'\\', 2) + 1) : 2;
  while (at != std::wstring::npos) {
    at = path.find(L'\\', at + 1);
    const std::wstring folder = path.substr(0, at);
    if (CreateDirectoryW(folder.c_str(), nullptr)) created_folders_.push_back(folder);
  }
}

// A file already at `path` is moved aside, not overwritten, so that Undo can
// put it back. A rename within the target folder: no copy, and it works for
// a program that is running, too.
void Installation::SetAside(const std::wstring& path) {
  if (!IsFile(path)) return;
  if (set_aside_.empty() && !CreateDirectoryW(aside_folder_.c_str(), nullptr)) {
    Fail(L"Cannot create the folder " + aside_folder_);
  }
  std::wstring copy = aside_folder_ + L"\\" + Decimal(set_aside_.size());
  if (!MoveFileExW(path.c_str(), copy.c_str(), 0)) Fail(L"Cannot replace " + path);
  set_aside_.push_back({path, std::move(copy)});
}

// After a success the replaced files go. One that cannot be deleted (a
// program still running) goes at the next restart where the run may
// arrange that.
void Installation::DropSetAside() {
  if (set_aside_.empty()) return;
  for (const SetAsideFile& file : set_aside_) {
    if (!DeleteFileW(file.copy.c_str())) {
      MoveFileExW(file.copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
  }
  // Registered after its files, so that it is empty when its turn comes.
  if (!RemoveDirectoryW(aside_folder_.c_str())) {
    MoveFileExW(aside_folder_.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  set_aside_.clear();
}

// Uninstall.exe is this very program; it knows from its name that it
// uninstalls. Then the list of what it is to remove, then the key that
// points to it.
void Installation::InstallUninstaller() {
  const std::wstring uninstaller = request_.target + L"\\" + std::wstring(kUninstallerName);
  const std::wstring list_path = request_.target + L"\\" + std::wstring(kInstallListName);
  SetAside(uninstaller);
  created_files_.push_back(uninstaller);
  if (!CopyFileW(OwnPath().c_str(), uninstaller.c_str(), FALSE)) {
    Fail(L"Cannot write " + uninstaller);
  }
  SetAside(list_path);
  created_files_.push_back(list_path);
  if (!WriteWholeFile(list_path, FormatInstallList(list_))) Fail(L"Cannot write " + list_path);

  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  GetFileAttributesExW(uninstaller.c_str(), GetFileExInfoStandard, &attributes);
  const std::uint64_t bytes = installed_bytes_ + attributes.nFileSizeLow;
  const UninstallEntry entry{request_.product, request_.target, uninstaller,
                             static_cast<std::uint32_t>((bytes + 1023) / 1024)};
  key_written_ = true;
  if (!WriteUninstallKey(UninstallRoot(request_.elevated), entry)) {
    Fail(L"Cannot register " + request_.product.name + L" for uninstalling.");
  }
}

// An install over an earlier one replaces it: the earlier install's files
// that this one did not write again go, and so does its key when this one
// is registered elsewhere.
void Installation::RemovePreviousLeftovers() {
  if (!previous_) return;
  std::set<std::string> current;
  for (const std::wstring& name : list_.files)
    current.insert(vsk::FoldMemberName(vsk::WideToUtf8(name)));
  for (const std::wstring& name : previous_->files) {
    if (current.contains(vsk::FoldMemberName(vsk::WideToUtf8(name)))) continue;
    DeleteFileW((request_.target + L"\\" + name).c_str());
    RemoveEmptyFolders(request_.target, name);
  }
  if (previous_->machine != list_.machine || previous_->product != list_.product) {
    DeleteUninstallKey(UninstallRoot(previous_->machine), previous_->product);
  }
}

void Installation::Undo() {
  member_out_.reset();
  if (key_written_) {
    const HKEY root = UninstallRoot(request_.elevated);
    if (previous_key_) {
      RestoreUninstallKey(root, request_.product.name, *previous_key_);
    } else {
      DeleteUninstallKey(root, request_.product.name);
    }
  }
  for (auto file = created_files_.rbegin(); file != created_files_.rend(); ++file)
    DeleteFileW(file->c_str());
  for (auto file = set_aside_.rbegin(); file != set_aside_.rend(); ++file)
    MoveFileExW(file->copy.c_str(), file->path.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!set_aside_.empty()) RemoveDirectoryW(aside_folder_.c_str());
  for (auto folder = created_folders_.rbegin(); folder != created_folders_.rend(); ++folder)
    RemoveDirectoryW(folder->c_str());
}

void Installation::Fail(const vsk::Exception& failure) {
  std::wstring message = Wide(failure.ClassName()) + L": " + Wide(failure.Message());
  if (!member_name_.empty()) message = L"Cannot install " + member_name_ + L"\n" + message;
  Fail(message);
}

void Installation::Fail(const std::wstring& message) {
  // A failure while failing (no memory left for the message) ends the run
  // at once.
  if (failing_) ExitProcess(kExitFailed);
  failing_ = true;
  Undo();
  const bool cancelled = window_ != nullptr && window_->CancelRequested();
  OutputDebugStringW(message.c_str());
  if (!request_.silent && !cancelled) {
    const std::wstring title = request_.product.name + L" Setup";
    MessageBoxW(window_ != nullptr ? window_->handle() : nullptr,
                (L"Setup failed. Nothing was installed.\n\n" + message).c_str(), title.c_str(),
                MB_OK | MB_ICONERROR);
  }
  ExitProcess(cancelled ? kExitCancelled : kExitFailed);
}

}  // namespace vsk::installer
