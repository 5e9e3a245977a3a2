// An example installer: what a setup's installer program does with what the
// launcher hands it. The launcher starts it with "/SOURCE=" (the setup file)
// and "/DATA=" (a copy of the setup's first archive), and "/HANDLES=", two
// handles it inherits on those very files, through which it reads them. It
// installs every member of the first archive and of the setup's second
// PayloadBlock into "Installed" beside the setup (compressed members checked
// against their checksums, and every piece of the second block against the
// digests the setup was stamped with, on the way) and writes
// install-report.txt there. Exit code 0 when every member installed, 1639
// for a command line no launcher gives. The first member that fails ends
// the run: what was written of it is removed, and the report says why.
//
// Paths are UTF-8 inside (the SDK's file streams take UTF-8) and UTF-16 at
// the Windows API, so a setup in a folder named in any script works. Member
// names are stored in the system code page and converted from it.
//
// Every setup download carries this program, so it is built small (see
// vsk_small_program in CMakeLists.txt): without C++ exceptions, with the SDK
// and the Windows API only, no iostreams; its report is one string built in
// place.
#include <windows.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vsk/vsk.hpp>

namespace {

// The arguments as the system split them, in UTF-8, without the program
// name.
std::vector<std::string> Utf8Arguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i)
    arguments.push_back(vsk::WideToUtf8(__wargv[i]));
  return arguments;
}

// The file the launcher handed over as `handle` (with `path` for
// messages), or opened by `path` when it handed no handle.
vsk::TFileStream OpenHandedFile(const std::string& path, std::optional<std::uint64_t> handle) {
  if (!handle) return vsk::TFileStream(path, vsk::TFileMode::OpenReadShared);
  return vsk::TFileStream(path, static_cast<std::intptr_t>(*handle));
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

// Decimal digits of `value`, written into `digits` (std::to_chars: no locale;
// 32 bits, as every size in an archive, needs no 64-bit division code).
std::string_view Decimal(std::int32_t value, char (&digits)[12]) {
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
  // Best effort: when the file cannot be written, there is nowhere left to
  // report to.
  void Save(const std::string& path) const {
    const auto wide = vsk::Utf8ToWide(path);
    if (!wide) return;
    const HANDLE file = CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text_.data(), static_cast<DWORD>(text_.size()), &written, nullptr);
    CloseHandle(file);
  }

 private:
  std::string text_;
};

// One run of the installer: where it installs, its report, and the member it
// is writing. The program is built without exceptions (vsk_small_program):
// the first failure ends the run in Fail, which removes the member it cut
// short, so that no file is left half written.
class Installation {
 public:
  explicit Installation(std::string target) : target_(std::move(target)) {}

  Report& report() { return report_; }

  // Installs every member of the archive at `archive`'s position and
  // returns the number of members skipped for their names. ExpandEntry
  // checks each compressed member against its stored checksum (and an LZMA
  // member against its CRC-32); a difference ends the run.
  int InstallArchive(vsk::TStream& archive) {
    vsk::TVSInstCompress component;
    // LZMA members (vskarc create --method lzma): the component keeps each
    // solid stream's state from one member to the next, so walking the
    // archive in order decodes every byte once.
    vsk::AttachLzmaMembers(component);
    const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
    int skipped = 0;
    vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& m) {
      // Names are decoded as the archive declares: UTF-8, or the system
      // code page for archives that say nothing.
      const auto decoded = vsk::MemberNameToUtf8(m.Name, vsk::NameEncodingOf(info.Header));
      const std::string name = decoded.value_or(std::string());
      if (!decoded || !IsSafeRelativeName(name)) {
        report_.Line({"  SKIPPED ", name, " (not a safe relative name)"});
        ++skipped;
        return;
      }
      CreateParentDirectories(target_, name);
      member_name_ = name;
      member_path_ = target_ + name;
      vsk::TFileStream& out = member_out_.emplace(member_path_, vsk::TFileMode::Create);
      component.ExpandEntry(out, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                            m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
      char digits[12];
      report_.Line({"  OK      ", name, " (", Decimal(out.Size(), digits), " bytes, ",
                    vsk::MethodDisplayName(m.Entry.Method), ")"});
      member_out_.reset();
      member_name_.clear();
    });
    return skipped;
  }

  // Ends the run: reports `failure`, removes the member it cut short and
  // saves the report. Exit code 1.
  [[noreturn]] void Fail(const vsk::Exception& failure) {
    // A failure while failing (no memory left for the report line) ends
    // the run at once.
    if (failing_) ExitProcess(1);
    failing_ = true;
    if (member_name_.empty()) {
      report_.Line({"FAILED: ", failure.ClassName(), ": ", failure.Message()});
    } else {
      report_.Line(
          {"  FAILED  ", member_name_, ": ", failure.ClassName(), ": ", failure.Message()});
    }
    if (member_out_) {
      member_out_.reset();
      if (const auto wide = vsk::Utf8ToWide(member_path_)) DeleteFileW(wide->c_str());
    }
    Finish(1);
  }

  // Saves the report with its result line and ends the process.
  [[noreturn]] void Finish(int failures) {
    report_.Line({failures == 0 ? "Result: installed" : "Result: FAILED"});
    report_.Save(target_ + "install-report.txt");
    ExitProcess(failures == 0 ? 0 : 1);
  }

 private:
  std::string target_;
  Report report_;
  std::optional<vsk::TFileStream> member_out_;
  std::string member_name_;  // empty between members
  std::string member_path_;
  bool failing_ = false;
};

// The run FailWithoutExceptions ends. The one piece of global state: the
// engine's failures arrive in a free function with no other way back to the
// run.
Installation* current_installation = nullptr;

// The first archive, through the copy the launcher made of it.
int InstallDataArchive(Installation& run, vsk::TStream& archive, const std::string& target) {
  run.report().Line({"Installed from the data archive into ", target, ":"});
  archive.SetPosition(0);
  return run.InstallArchive(archive);
}

// The second archive is left in the setup file by the launcher. The SDK
// finds its PayloadBlock and checks each piece of it against the digests
// the setup was stamped with before any of its bytes are used.
int InstallSecondBlock(Installation& run, vsk::TStream& setup, const std::string& target) {
  const std::unique_ptr<vsk::TStream> archive = vsk::OpenCheckedSecondBlock(setup);
  if (archive == nullptr) {
    run.report().Line({"The setup carries no second block."});
    return 0;
  }
  run.report().Line({"Installed from the setup's second block into ", target, ":"});
  return run.InstallArchive(*archive);
}

}  // namespace

namespace vsk {
// Every failure of the engine and of the C++ library ends here.
void FailWithoutExceptions(const Exception& failure) {
  if (current_installation != nullptr) current_installation->Fail(failure);
  ExitProcess(1);
}
}  // namespace vsk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const std::vector<std::string> arguments = Utf8Arguments();
  const vsk::InstallerArgumentsOrError parsed = vsk::ParseInstallerArguments(arguments);
  if (!parsed.arguments) {
    const auto message = vsk::Utf8ToWide(parsed.error).value_or(L"?");
    MessageBoxW(nullptr, message.c_str(), L"Example installer", MB_OK | MB_ICONERROR);
    return vsk::kExitBadCommandLine;
  }
  const vsk::InstallerArguments& args = *parsed.arguments;
  const std::string target = DirectoryOf(args.source) + "Installed\\";
  CreateDirectoryUtf8(target);
  Installation run(target);
  current_installation = &run;
  run.report().Line({"Example installer report"});
  run.report().Line({"Command line: ", vsk::WideToUtf8(GetCommandLineW())});
  run.report().Line({"/SOURCE= ", args.source});
  run.report().Line({"/DATA=   ", args.data});
  run.report().Line(
      {"Read through ", args.source_handle ? "the handles handed over" : "the paths"});
  vsk::TFileStream setup = OpenHandedFile(args.source, args.source_handle);
  vsk::TFileStream data = OpenHandedFile(args.data, args.data_handle);
  int failures = InstallDataArchive(run, data, target);
  failures += InstallSecondBlock(run, setup, target);
  run.Finish(failures);
}
