#include "main_flow.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/expand_member.hpp"

namespace vsk::launcher {

namespace {

// The installer member expanded to nothing: the payload does not hold it,
// or the first block is empty or unreadable.
class EInstallerMissing : public Exception {
 public:
  EInstallerMissing()
      : Exception("EInstallerMissing",
                  "The setup payload holds no " + std::string(kInstallerMember)) {}
};

class EPayloadMismatch : public Exception {
 public:
  explicit EPayloadMismatch(const std::string& path)
      : Exception("EPayloadMismatch",
                  "The payload of " + path + " does not match the digest it was stamped with") {}
};

std::int32_t ReadLittleEndian32(TStream& stream) {
  // The count read is not checked: missing bytes stay 0.
  std::uint8_t bytes[4] = {};
  stream.Read(bytes, 4);
  return LoadLittleEndian<std::int32_t>(bytes);
}

// Takes what is written to it and compares it with the next bytes of a
// file instead. A difference does not stop the writes: they come from
// inside the engine (an expansion), where Setup.exe could not recover from
// a raised failure, and a changed installer is recovered from. The caller
// asks Matches() once every byte has passed.
class ComparingStream final : public TStream {
 public:
  explicit ComparingStream(TStream& file) : file_(file) {}

  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const auto* expected = static_cast<const std::uint8_t*>(buffer);
    std::uint8_t actual[1024];
    for (std::int32_t done = 0; matches_ && done < count;) {
      const std::int32_t piece = std::min<std::int32_t>(count - done, sizeof actual);
      matches_ = file_.Read(actual, piece) == piece &&
                 std::memcmp(actual, expected + done, static_cast<std::size_t>(piece)) == 0;
      done += piece;
    }
    position_ += count;
    return count;
  }
  std::int32_t Seek(std::int32_t, TSeekOrigin) override { return position_; }

  // True while every byte written matched the file.
  bool Matches() const { return matches_; }

 private:
  TStream& file_;
  bool matches_ = true;
  std::int32_t position_ = 0;
};

// Seals the archive copy, which holds `copied` bytes from `archive_at` on
// in the setup's own file, and compares it with them. Another program of
// the user may write into the copy in the instant between the last write
// and the seal; nobody can write the setup's own file.
bool SealedCopyMatches(TStream& source, std::int32_t archive_at, std::int32_t copied,
                       CreatedFile& data) {
  if (!data.Seal() || data.Stream().Size() != copied) return false;
  source.SetPosition(archive_at);
  data.Stream().SetPosition(0);
  ComparingStream sealed(data.Stream());
  sealed.CopyFrom(source, copied);
  return sealed.Matches();
}

// Copies the first PayloadBlock's archive into the archive copy and seals
// it; raises EFileChanged when the sealed copy is not what was copied.
void CopyFirstBlock(TStream& source, std::int32_t payload_offset, CreatedFile& data) {
  source.SetPosition(payload_offset);
  const std::int32_t payload_length = ReadLittleEndian32(source);
  const std::int32_t archive_at = source.Position();
  // A length of 0 or less copies nothing; the empty copy then holds no installer.
  data.Stream().CopyFrom(source, payload_length);
  if (!SealedCopyMatches(source, archive_at, std::max(payload_length, 0), data)) {
    Raise(EFileChanged(data.Path()));
  }
}

// Expands the installer into `installer`, seals it and makes sure it holds
// exactly what was expanded: the expansion runs a second time against the
// sealed file. Raises when it did not expand in full, so that a damaged or
// missing installer is never started; false when another program holds the
// sealed file for writing or changed it.
bool ExpandAndSeal(CreatedFile& data, CreatedFile& installer) {
  const std::string member(kInstallerMember);
  data.Stream().SetPosition(0);
  ExpandMember(data.Stream(), installer.Stream(), member, nullptr);
  const std::int32_t size = installer.Stream().Size();
  if (size == 0) Raise(EInstallerMissing());
  if (!installer.Seal()) return false;
  data.Stream().SetPosition(0);
  installer.Stream().SetPosition(0);
  ComparingStream written(installer.Stream());
  ExpandMember(data.Stream(), written, member, nullptr);
  return written.Matches() && installer.Stream().Size() == size;
}

// The installer file and the folder it lies in; the file goes first.
struct Installer {
  std::unique_ptr<InstallerFolder> folder;
  std::unique_ptr<CreatedFile> file;
};

// Writes the installer into the Windows directory or, when it cannot be
// created or kept there (another program has it open, or wrote into it),
// into the fallback folder.
Installer WriteInstaller(LauncherPlatform& platform, CreatedFile& data) {
  Installer installer;
  installer.file =
      platform.CreateInstallerFile(platform.GetWindowsDirSlash() + std::string(kInstallerFileName));
  if (installer.file != nullptr && ExpandAndSeal(data, *installer.file)) return installer;
  installer.file.reset();
  installer.folder = platform.MakeFallbackFolder(data.Path());
  const std::string path = installer.folder->Path() + std::string(kInstallerFileName);
  installer.file = platform.CreateInstallerFile(path);
  if (installer.file == nullptr) Raise(EFCreateError(path));
  if (!ExpandAndSeal(data, *installer.file)) Raise(EFileChanged(installer.file->Path()));
  return installer;
}

int RunMainFlow(LauncherPlatform& platform, MarkerText marker_text, PayloadDigest payload_digest) {
  const OwnFile own = platform.OpenOwnFile();
  const std::int32_t payload_offset = FindPayloadOffset(*own.stream, marker_text);
  if (payload_offset <= 0) {
    platform.Beep();
    return 0;
  }
  // The digest in memory comes from the image the system started; a file
  // put at the setup's path, or a damaged download, does not match it.
  const Sha256Digest digest = DigestOfPayload(*own.stream, payload_offset);
  if (!std::equal(digest.begin(), digest.end(), payload_digest.begin())) {
    Raise(EPayloadMismatch(own.path));
  }
  // Declared in this order so that the installer goes before the archive
  // copy, and both before the setup's own file is let go.
  const auto data = platform.CreateDataCopy();
  CopyFirstBlock(*own.stream, payload_offset, *data);
  const Installer installer = WriteInstaller(platform, *data);
  const std::string& program = installer.file->Path();
  // The installer's exit code is not passed on.
  platform.RunAndWait(program,
                      MakeInstallerParameters(own.path, data->Path(), platform.OwnArguments()),
                      DirectoryPart(program), kShowNormal, true);
  return 0;
}

}  // namespace

std::string MakeInstallerParameters(const std::string& source_path, const std::string& data_path,
                                    const std::string& own_arguments) {
  std::string parameters = "\"/SOURCE=" + source_path + "\" \"/DATA=" + data_path + "\"";
  if (!own_arguments.empty()) parameters += " " + own_arguments;
  return parameters;
}

std::string ArgumentsAfterProgramName(std::string_view command_line) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  if (!command_line.empty() && command_line.front() == '"') {
    const std::size_t closing = command_line.find('"', 1);
    at = closing == std::string_view::npos ? command_line.size() : closing + 1;
  } else {
    while (at < command_line.size() && !is_blank(command_line[at]))
      ++at;
  }
  while (at < command_line.size() && is_blank(command_line[at]))
    ++at;
  return std::string(command_line.substr(at));
}

std::string DirectoryPart(const std::string& path) {
  const auto last = path.find_last_of("\\:");
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string FormatErrorReport(const ErrorReport& report, const std::string& module_name) {
  // Upper-case hex, every digit of the pointer, formatted by hand: a printf
  // would link the C runtime's whole formatter into the launcher.
  std::string address(2 * sizeof(void*), '0');
  auto value = reinterpret_cast<std::uintptr_t>(report.address);
  for (auto digit = address.rbegin(); digit != address.rend(); ++digit, value >>= 4)
    *digit = "0123456789ABCDEF"[value & 0xF];
  std::string text = "Exception " + report.class_name + " in module " + module_name + " at " +
                     address + ".\n" + report.message;
  if (report.message.empty() || report.message.back() != '.') text += '.';
  return text;
}

ErrorReport ReportOf(const Exception& failure) {
  return {failure.ClassName(), failure.Message(), failure.RaiseAddress()};
}

ErrorReport OutOfMemoryReport() {
  return {"EOutOfMemory", "Out of memory", nullptr};
}

int RunLauncher(LauncherPlatform& platform, MarkerText marker_text, PayloadDigest payload_digest) {
#if defined(__cpp_exceptions)
  ErrorReport report;
  try {
    return RunMainFlow(platform, marker_text, payload_digest);
  } catch (const Exception& failure) {
    report = ReportOf(failure);
  } catch (const std::bad_alloc&) {
    report = OutOfMemoryReport();
  } catch (const std::exception& failure) {
    report = {"Exception", failure.what(), nullptr};
  }
  platform.ShowErrorReport(report);
  return 1;
#else
  // No failure comes back here: the program's FailWithoutExceptions lets go
  // of what the run holds, shows the report and ends with exit code 1.
  return RunMainFlow(platform, marker_text, payload_digest);
#endif
}

}  // namespace vsk::launcher
