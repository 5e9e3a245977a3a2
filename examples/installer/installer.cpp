// An example installer: what a setup's installer program does with what the
// launcher hands it. The launcher starts it with "/SOURCE=" (the setup file)
// and "/DATA=" (a copy of the setup's first archive). It installs every
// member of the first archive and of the setup's second PayloadBlock into
// "Installed" beside the setup (compressed members checked against their
// checksums on the way) and writes install-report.txt there. Exit code 0
// when every member installed.
//
// Paths are UTF-8 inside (the SDK's file streams take UTF-8) and UTF-16 at
// the Windows API, so a setup in a folder named in any script works. Member
// names are stored in the system code page and converted from it.
//
// Every setup download carries this program, so it is built small (see
// vsk_small_program in CMakeLists.txt): it uses the SDK and the Windows API
// only, no iostreams, and its report is one string built in place.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include <vsk/vsk.hpp>

namespace {

constexpr std::string_view kSourceSwitch = "/SOURCE=";
constexpr std::string_view kDataSwitch = "/DATA=";

struct Arguments {
  std::string source;
  std::string data;
};

Arguments ParseArguments() {
  Arguments args;
  for (int i = 1; i < __argc; ++i) {
    const std::string utf8 = vsk::WideToUtf8(__wargv[i]);
    const std::string_view arg = utf8;
    if (arg.starts_with(kSourceSwitch)) args.source = arg.substr(kSourceSwitch.size());
    if (arg.starts_with(kDataSwitch)) args.data = arg.substr(kDataSwitch.size());
  }
  return args;
}

// A member name, stored in the system code page, as UTF-8.
std::string Utf8FromCodePage(const std::string& name) {
  if (name.empty()) return name;
  const int length = static_cast<int>(name.size());
  const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), length, wide.data(), size);
  return vsk::WideToUtf8(wide);
}

void CreateDirectoryUtf8(const std::string& path) {
  if (const auto wide = vsk::Utf8ToWide(path)) CreateDirectoryW(wide->c_str(), nullptr);
}

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A member name is installed only as a relative path without "." or ".."
// parts: an archive must not write outside the install folder.
bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '\\' || name.front() == '/' ||
      name.find(':') != std::string_view::npos) {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = std::min(name.find_first_of("\\/", start), name.size());
    const auto part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

void CreateParentDirectories(const std::string& root, std::string_view name) {
  for (std::size_t at = name.find_first_of("\\/"); at != std::string_view::npos;
       at = name.find_first_of("\\/", at + 1)) {
    CreateDirectoryUtf8(root + std::string(name.substr(0, at)));
  }
}

// Decimal digits of `value`, written into `digits` (std::to_chars: no locale).
std::string_view Decimal(std::int64_t value, char (&digits)[24]) {
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return {digits, static_cast<std::size_t>(end - digits)};
}

// The report: UTF-8 text with CRLF line ends, built line by line from parts.
class Report {
 public:
  void Line(std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts)
      text_ += part;
    text_ += "\r\n";
  }
  void Save(const std::string& path) const {
    try {
      vsk::TFileStream out(path, vsk::TFileMode::Create);
      out.WriteBuffer(text_.data(), static_cast<std::int32_t>(text_.size()));
    } catch (const vsk::Exception&) {
      // Nowhere left to report to.
    }
  }

 private:
  std::string text_;
};

// Installs every member of the archive at `archive`'s position into `target`
// and returns the number of members that failed. ExpandEntry checks each
// compressed member against its stored checksum (and an LZMA member against
// its CRC-32) and raises when it differs.
int InstallArchive(vsk::TStream& archive, const std::string& target, Report& report) {
  vsk::TVSInstCompress component;
  // LZMA members (vskarc create --method lzma): the component keeps each
  // solid stream's state from one member to the next, so walking the
  // archive in order decodes every byte once.
  vsk::AttachLzmaMembers(component);
  const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
  int failures = 0;
  vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& m) {
    const std::string name = Utf8FromCodePage(m.Name);
    if (!IsSafeRelativeName(name)) {
      report.Line({"  SKIPPED ", name, " (not a safe relative name)"});
      ++failures;
      return;
    }
    CreateParentDirectories(target, name);
    try {
      vsk::TFileStream out(target + name, vsk::TFileMode::Create);
      component.ExpandEntry(out, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                            m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
      char digits[24];
      report.Line({"  OK      ", name, " (", Decimal(out.Size(), digits), " bytes, ",
                   vsk::MethodDisplayName(m.Entry.Method), ")"});
    } catch (const vsk::Exception& failure) {
      report.Line({"  FAILED  ", name, ": ", failure.ClassName(), ": ", failure.Message()});
      ++failures;
    }
  });
  return failures;
}

// The first archive, through the copy the launcher made of it.
int InstallDataArchive(const std::string& data_path, const std::string& target, Report& report) {
  report.Line({"Installed from the data archive into ", target, ":"});
  vsk::TFileStream archive(data_path, vsk::TFileMode::OpenReadExclusive);
  return InstallArchive(archive, target, report);
}

// The second archive is left in the setup file by the launcher: the payload
// layout says where its PayloadBlock lies, and a window over the setup file
// makes the archive look like a stream of its own.
int InstallSecondBlock(const std::string& source_path, const std::string& target, Report& report) {
  const vsk::PayloadLayout layout = vsk::InspectPayload(source_path);
  if (layout.Blocks.size() < 2) {
    report.Line({"The setup carries no second block."});
    return 0;
  }
  const vsk::PayloadBlockInfo& block = layout.Blocks[1];
  if (!block.Complete || block.End() > std::numeric_limits<std::int32_t>::max()) {
    char digits[24];
    report.Line({"FAILED: the setup's second block is cut short (", Decimal(block.Length, digits),
                 " bytes announced)"});
    return 1;
  }
  report.Line({"Installed from the setup's second block into ", target, ":"});
  vsk::TFileStream setup(source_path, vsk::TFileMode::OpenReadShared);
  vsk::TStreamWindow archive(setup, static_cast<std::int32_t>(block.ArchiveOffset()), block.Length);
  return InstallArchive(archive, target, report);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const Arguments args = ParseArguments();
  const std::string target = DirectoryOf(args.source) + "Installed\\";
  CreateDirectoryUtf8(target);
  Report report;
  report.Line({"Example installer report"});
  report.Line({"Command line: ", vsk::WideToUtf8(GetCommandLineW())});
  report.Line({"/SOURCE= ", args.source});
  report.Line({"/DATA=   ", args.data});
  int failures = 1;
  try {
    failures = InstallDataArchive(args.data, target, report);
    failures += InstallSecondBlock(args.source, target, report);
  } catch (const vsk::Exception& failure) {
    report.Line({"FAILED: ", failure.ClassName(), ": ", failure.Message()});
    failures = std::max(failures, 1);
  }
  report.Line({failures == 0 ? "Result: installed" : "Result: FAILED"});
  report.Save(target + "install-report.txt");
  return failures == 0 ? 0 : 1;
}
