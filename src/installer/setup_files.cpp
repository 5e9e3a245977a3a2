/*
 * Opens the launcher's two files, exposes the setup's second block as a checked stream of its own,
 * and reads the first archive by walking its member headers. Each archive reader here rewinds to
 * position 0, builds a fresh decompressor with the LZMA members attached, reads the archive info
 * and then walks the members. Because of that, one stream can serve ReadMember, ReadSetupSettings
 * and MeasureInstall in any order. MeasureInstall only sums header sizes, which it splits by the
 * component that names each member.
 */
#include "setup_files.hpp"

#include <cstdint>

#include <vsk/memory_stream.hpp>
#include <vsk/name_encoding.hpp>

#include "files.hpp"

namespace vsk::installer {
namespace {

// Adopts an inherited handle, or opens `path` for reading while others may
// only read it; nullptr when neither gives an open file.
std::unique_ptr<vsk::TFileStream> Open(const std::wstring& path,
                                       const std::vector<std::uintptr_t>& handles,
                                       std::size_t index) {
  // With handles handed down, index 0 is the setup and index 1 the data copy (see OpenSetupFiles),
  // and `path` is never opened; it only names the stream. A handed-down handle that is not a disk
  // file leaves INVALID_HANDLE_VALUE and so gives nullptr.
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (handles.empty()) {
    // Sharing only FILE_SHARE_READ means that, while this handle stays open, nobody else can open
    // the file for writing or deleting.
    handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  } else if (GetFileType(reinterpret_cast<HANDLE>(handles[index])) == FILE_TYPE_DISK) {
    handle = reinterpret_cast<HANDLE>(handles[index]);
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<vsk::TFileStream>(vsk::WideToUtf8(path),
                                            reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace

std::optional<SetupFiles> OpenSetupFiles(const CommandLine& args, std::wstring& problem) {
  // Both files are tried before either result is checked.
  SetupFiles files{Open(args.source, args.handles, 0), Open(args.data, args.handles, 1)};
  if (files.setup && files.data) return files;
  // The setup is named whenever it failed, even if the data file failed as well; the data file is
  // named only when the setup opened.
  problem = Cat({L"Cannot open ", files.setup ? args.data : args.source});
  return std::nullopt;
}

// The second block's archive, each piece of it checked against the digests
// the setup was stamped with before any byte of it is used; a setup
// without payload is damaged.
std::unique_ptr<vsk::TStream> OpenSecondBlock(vsk::TStream& setup) {
  auto archive = vsk::OpenCheckedSecondBlock(setup);
  // Callers never see a null archive: a missing or misplaced payload becomes EPayloadDamaged here.
  if (archive == nullptr) vsk::Raise(vsk::EPayloadDamaged());
  return archive;
}

std::optional<std::string> ReadMember(vsk::TStream& archive, std::wstring_view name,
                                      std::wstring& problem) {
  // Texts the installer reads (settings, licences) are small; anything
  // larger is no such text.
  constexpr std::int32_t kLargestText = 4 << 20;
  archive.SetPosition(0);
  vsk::TVSInstCompress component;
  vsk::AttachLzmaMembers(component);
  const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
  std::optional<std::string> bytes;
  vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& member) {
    const auto wide = vsk::MemberNameToWide(member.Name, vsk::NameEncodingOf(info.Header));
    // Once a match has been read or refused, later members are passed over, so among duplicate
    // names the first one wins. Members whose names cannot be decoded are skipped. A `problem`
    // that is already set on entry suppresses every match.
    if (bytes || !problem.empty() || !wide || !SameName(*wide, name)) return;
    const vsk::EntryHeader& entry = member.Entry;
    // A negative size, which can only come from a bad header, is refused the same way as an
    // oversized one.
    if (entry.ExpandedSize < 0 || entry.ExpandedSize > kLargestText) {
      problem = Cat({name, L" is too large."});
      return;
    }
    vsk::TMemoryStream out;
    component.ExpandEntry(out, archive, entry.CompressedSize, entry.ExpandedSize, entry.Checksum,
                          entry.Method, info.MethodId, entry.KeyFlag);
    bytes.emplace(out.Memory().begin(), out.Memory().end());
  });
  // Nothing both when no member matched and when the match was refused; callers tell the two apart
  // by `problem`.
  return bytes;
}

bool IsInstallerMember(std::wstring_view name) {
  constexpr std::wstring_view kPrefix = L"Installer\\";
  // The name must be strictly longer than the prefix, so "Installer\" alone does not count.
  // SameName lets "installer\setup.ini" match.
  return name.size() > kPrefix.size() && SameName(name.substr(0, kPrefix.size()), kPrefix);
}

namespace {

// The index of the component that names `member`, or the count when none
// does.
std::size_t ComponentOf(const SetupSettings& settings, std::wstring_view member) {
  // When several components list the same member, the first one in the settings' order takes it.
  for (std::size_t i = 0; i < settings.components.size(); ++i) {
    for (const std::wstring& name : settings.components[i].members)
      if (SameName(name, member)) return i;
  }
  return settings.components.size();
}

void AddSizes(vsk::TStream& archive, bool first, const SetupSettings& settings,
              InstallSizes& sizes) {
  archive.SetPosition(0);
  vsk::TVSInstCompress component;
  vsk::AttachLzmaMembers(component);
  const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
  vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& member) {
    const auto name = vsk::MemberNameToWide(member.Name, vsk::NameEncodingOf(info.Header));
    if (!name || member.Entry.ExpandedSize < 0) return;  // the install run refuses it
    if (first && IsInstallerMember(*name)) return;
    const std::size_t index = ComponentOf(settings, *name);
    const auto bytes = static_cast<std::uint64_t>(member.Entry.ExpandedSize);
    (index < sizes.per_component.size() ? sizes.per_component[index] : sizes.always) += bytes;
  });
}

}  // namespace

InstallSizes MeasureInstall(vsk::TStream& data, vsk::TStream& second_block,
                            const SetupSettings& settings) {
  InstallSizes sizes;
  // Sized before either walk, so that every index ComponentOf returns below the count is valid.
  sizes.per_component.assign(settings.components.size(), 0);
  AddSizes(data, true, settings, sizes);
  AddSizes(second_block, false, settings, sizes);
  return sizes;
}

std::optional<SetupSettings> ReadSetupSettings(vsk::TStream& archive, std::wstring& problem) {
  const std::wstring name(kSettingsMember.begin(), kSettingsMember.end());
  const auto text = ReadMember(archive, name, problem);
  // A refused, oversized member stops here. A missing member leaves `text` empty, which parses to
  // the defaults.
  if (!problem.empty()) return std::nullopt;
  auto settings = ParseSetupSettings(text ? *text : std::string(), problem);
  // The parser's own message, such as its line and reason, follows the member's name.
  if (!settings) problem = Cat({name, L" is not well formed.\n", problem});
  return settings;
}

}  // namespace vsk::installer
