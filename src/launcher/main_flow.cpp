#include "main_flow.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/exit_codes.hpp"
#include "vsk/expand_member.hpp"
#include "vsk/installer_arguments.hpp"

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

// The launcher was stamped with a payload, and its file holds none: the
// download was cut short.
class ESetupIncomplete : public Exception {
 public:
  explicit ESetupIncomplete(const std::string& path)
      : Exception("ESetupIncomplete",
                  "The setup file " + path + " is incomplete: its payload is missing") {}
};

class EInstallerNotStarted : public Exception {
 public:
  explicit EInstallerNotStarted(const std::string& path)
      : Exception("EInstallerNotStarted",
                  "The installer " + path + " could not be started, or its exit code read") {}
};

// What the archive copy is called inside an elevated launcher's own folder.
constexpr char kPrivateDataCopyName[] = "VSKDATA.tmp";

// The switches that carry what the launcher hands the installer. A caller
// who could pass them would choose what an elevated installer installs, so
// no argument of the setup's may be one.
constexpr std::string_view kReservedSwitches[] = {kSourceSwitch, kDataSwitch, kHandlesSwitch,
                                                  "/CLEANUP=", "/UNINSTALL"};

bool StartsArgument(std::string_view arguments, std::size_t at) {
  if (at == 0) return true;
  const char before = arguments[at - 1];
  return before == ' ' || before == '\t' || before == '"';
}

// A digest slot that no longer holds a placeholder: the launcher was
// stamped with a payload.
bool IsStamped(PayloadDigest digest) {
  return !std::equal(digest.begin(), digest.end(), kUnstampedTableDigest.begin()) &&
         !std::equal(digest.begin(), digest.end(), kUnstampedDigest.begin());
}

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

// Creates the installer file at `path` and expands it there; null when the
// file cannot be created there, or not kept as expanded.
std::unique_ptr<CreatedFile> TryInstallerAt(LauncherPlatform& platform, const std::string& path,
                                            CreatedFile& data) {
  auto installer = platform.CreateInstallerFile(path);
  if (installer == nullptr || !ExpandAndSeal(data, *installer)) return nullptr;
  return installer;
}

// For a launcher that runs as the user: the installer goes into the Windows
// directory or, when it cannot be created or kept there (another program
// has it open, or wrote into it), beside the archive copy.
std::unique_ptr<CreatedFile> WriteInstaller(LauncherPlatform& platform, CreatedFile& data) {
  const std::string name(kInstallerFileName);
  if (auto installer = TryInstallerAt(platform, platform.GetWindowsDirSlash() + name, data)) {
    return installer;
  }
  const std::string path = DirectoryPart(data.Path()) + name;
  auto installer = platform.CreateInstallerFile(path);
  if (installer == nullptr) Raise(EFCreateError(path));
  if (!ExpandAndSeal(data, *installer)) Raise(EFileChanged(installer->Path()));
  return installer;
}

// Creates `name` in the launcher's own folder; raises when it cannot.
std::unique_ptr<CreatedFile> CreateIn(PrivateFolder& folder, const std::string& name) {
  auto file = folder.CreateFileIn(name);
  if (file == nullptr) Raise(EFCreateError(folder.Path() + name));
  return file;
}

// For an elevated launcher: the installer goes beside the archive copy, in
// the folder of its own that nobody but administrators can write.
std::unique_ptr<CreatedFile> WriteInstallerIn(PrivateFolder& folder, CreatedFile& data) {
  auto installer = CreateIn(folder, std::string(kInstallerFileName));
  if (!ExpandAndSeal(data, *installer)) Raise(EFileChanged(installer->Path()));
  return installer;
}

// The run up to the installer's start, and its exit code, which is the
// launcher's.
int RunMainFlow(LauncherPlatform& platform, MarkerText marker_text, PayloadDigest payload_digest) {
  const std::string arguments = platform.OwnArguments();
  if (AsksForSilence(arguments)) platform.Silence();
  if (const auto reserved = ReservedSwitchIn(arguments)) {
    platform.ShowError("This setup cannot be started with " + std::string(*reserved) +
                       ": the setup hands that switch to its installer itself.");
    return kExitBadCommandLine;
  }
  const OwnFile own = platform.OpenOwnFile();
  const std::int32_t payload_offset = FindPayloadOffset(*own.stream, marker_text);
  if (payload_offset <= 0) {
    if (IsStamped(payload_digest)) Raise(ESetupIncomplete(own.path));
    platform.Beep();
    return kExitSucceeded;
  }
  // The digest in memory comes from the image the system started; a file
  // put at the setup's path, or a damaged download, does not match it. It
  // covers the piece table, and that the first block and the second
  // block's pieces: the launcher checks what it uses, and leaves the second
  // block to the installer's reader, which checks each piece as it reads.
  if (!PayloadMatchesStamp(*own.stream, payload_offset, payload_digest)) {
    Raise(EPayloadMismatch(own.path));
  }
  // Declared in this order so that the installer goes before the archive
  // copy, both before the folder they lie in, and all of them before the
  // setup's own file is let go.
  const auto folder = platform.Elevated() ? platform.MakePrivateFolder() : nullptr;
  const auto data = folder ? CreateIn(*folder, kPrivateDataCopyName) : platform.CreateDataCopy();
  CopyFirstBlock(*own.stream, payload_offset, *data);
  const auto installer =
      folder ? WriteInstallerIn(*folder, *data) : WriteInstaller(platform, *data);
  const std::string& program = installer->Path();
  const std::string directory = DirectoryPart(program);
  const auto exit_code = platform.RunInstaller({program, directory, own, *data, arguments});
  if (!exit_code) Raise(EInstallerNotStarted(program));
  return static_cast<int>(*exit_code);
}

}  // namespace

std::string MakeInstallerParameters(const std::string& source_path, const std::string& data_path,
                                    const std::optional<HandedHandles>& handles,
                                    const std::string& own_arguments) {
  std::string parameters = "\"/SOURCE=" + source_path + "\" \"/DATA=" + data_path + "\"";
  if (handles) {
    parameters += " /HANDLES=" + Decimal(handles->setup) + "," + Decimal(handles->data);
  }
  if (!own_arguments.empty()) parameters += " " + own_arguments;
  return parameters;
}

std::string Decimal(std::uint64_t value) {
  // By hand: a printf would link the C runtime's whole formatter in.
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

std::optional<std::string_view> ReservedSwitchIn(std::string_view arguments) {
  // Wherever an argument may start, by any program's rules of splitting a
  // command line (blanks, quotes, escaped quotes): a stricter test than
  // any one of them.
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (!StartsArgument(arguments, at)) continue;
    for (const std::string_view reserved : kReservedSwitches) {
      if (HasSwitch(arguments.substr(at), reserved)) return reserved;
    }
  }
  return std::nullopt;
}

bool AsksForSilence(std::string_view arguments) {
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    if (!StartsArgument(arguments, at) || !HasSwitch(arguments.substr(at), "/S")) {
      continue;
    }
    const std::size_t end = at + 2;
    if (end == arguments.size() || arguments[end] == ' ' || arguments[end] == '\t' ||
        arguments[end] == '"') {
      return true;
    }
  }
  return false;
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
