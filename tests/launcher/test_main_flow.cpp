// The launcher's main flow over a fake platform: real files in a scratch
// directory, recorded beeps, starts and error reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "main_flow.hpp"
#include "test_streams.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/exit_codes.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/piece_table_writer.hpp"

namespace vsk::test {
namespace {

using launcher::ErrorReport;

const Bytes kMarkerText = ToBytes("VSK_SIZE");
const Bytes kInstaller = ToBytes("MZ pretend installer program");

// What the launchers running on one machine share: the files they hold, and
// what each did, in order.
struct Machine {
  std::set<std::string> held;
  std::vector<std::string> events;
  // Another program of the user, called in the instant between a created
  // file's last write and its seal, with the file's path: it may write into
  // the file by name, or report that it holds the file open for writing.
  std::function<void(const std::string& path, bool& holds_for_writing)> between_write_and_seal;
};

// A created file: a real file, held (in the machine's record) until the
// object goes, then removed.
class FakeCreatedFile final : public launcher::CreatedFile {
 public:
  FakeCreatedFile(std::string path, std::shared_ptr<Machine> machine)
      : path_(std::move(path)),
        machine_(std::move(machine)),
        stream_(std::make_unique<TFileStream>(path_, TFileMode::Create)) {
    machine_->held.insert(path_);
    machine_->events.push_back("create " + path_);
  }
  ~FakeCreatedFile() override {
    stream_.reset();
    machine_->held.erase(path_);
    std::filesystem::remove(path_);
    machine_->events.push_back("remove " + path_);
  }
  const std::string& Path() const override { return path_; }
  TStream& Stream() override { return *stream_; }
  bool Seal() override {
    stream_.reset();
    bool holds_for_writing = false;
    if (machine_->between_write_and_seal) {
      machine_->between_write_and_seal(path_, holds_for_writing);
    }
    if (holds_for_writing) return false;
    // From here on the launcher reads what is on disk now.
    stream_ = std::make_unique<TFileStream>(path_, TFileMode::OpenReadShared);
    sealed_ = true;
    machine_->events.push_back("seal " + path_);
    return true;
  }
  bool Sealed() const { return sealed_; }

 private:
  std::string path_;
  std::shared_ptr<Machine> machine_;
  std::unique_ptr<TFileStream> stream_;
  bool sealed_ = false;
};

// The elevated launcher's folder: made on the machine, removed when it goes.
class FakePrivateFolder final : public launcher::PrivateFolder {
 public:
  FakePrivateFolder(std::string path, std::shared_ptr<Machine> machine, bool files_creatable)
      : path_(std::move(path)), machine_(std::move(machine)), files_creatable_(files_creatable) {
    std::filesystem::create_directory(WithoutSlash());
    machine_->events.push_back("make folder " + path_);
  }
  ~FakePrivateFolder() override {
    std::filesystem::remove(WithoutSlash());
    machine_->events.push_back("remove folder " + path_);
  }
  const std::string& Path() const override { return path_; }
  std::unique_ptr<launcher::CreatedFile> CreateFileIn(const std::string& name) override {
    if (!files_creatable_) return nullptr;
    return std::make_unique<FakeCreatedFile>(path_ + name, machine_);
  }

 private:
  std::string WithoutSlash() const { return path_.substr(0, path_.size() - 1); }

  std::string path_;
  std::shared_ptr<Machine> machine_;
  bool files_creatable_;
};

struct Start {
  std::string program;
  std::string parameters;
  std::string directory;
  Bytes installer;             // the program file's bytes when it was started
  std::set<std::string> held;  // files held when it was started
};

class FakePlatform final : public launcher::LauncherPlatform {
 public:
  explicit FakePlatform(const std::filesystem::path& root)
      : own_path((root / "My Setup.exe").string()),
        temp_prefix((root / "Temp Dir").string() + "\\"),
        windows_prefix((root / "Windows").string() + "\\") {
    // On Windows these are directories; elsewhere the "\" makes them part of
    // a file name in `root`, which the flow treats the same way.
    std::filesystem::create_directories(root / "Temp Dir");
    std::filesystem::create_directories(root / "Windows");
  }

  launcher::OwnFile OpenOwnFile() override {
    if (image_replaced) throw launcher::EImageReplaced(own_path);
    return {own_path, std::make_unique<TFileStream>(own_path, TFileMode::OpenReadShared)};
  }
  std::unique_ptr<launcher::CreatedFile> CreateDataCopy() override {
    if (!copy_writable) throw EFCreateError(temp_prefix + "VSK*.tmp");
    return Created(NewTempName(".tmp"));
  }
  std::string GetWindowsDirSlash() override { return windows_prefix; }
  std::string OwnArguments() override { return own_arguments; }
  bool Elevated() override { return elevated; }
  std::unique_ptr<launcher::PrivateFolder> MakePrivateFolder() override {
    return std::make_unique<FakePrivateFolder>(NewTempName(".dir") + "\\", machine,
                                               fallback_writable);
  }
  std::unique_ptr<launcher::CreatedFile> CreateInstallerFile(const std::string& path) override {
    const bool in_windows = path.starts_with(windows_prefix);
    if ((in_windows && !windows_writable) || (!in_windows && !fallback_writable) ||
        machine->held.contains(path)) {
      return nullptr;
    }
    return Created(path);
  }
  std::optional<std::uint32_t> RunInstaller(const launcher::InstallerStart& start) override {
    machine->events.push_back("start " + start.program);
    const std::string parameters = launcher::MakeInstallerParameters(
        start.setup.path, start.data.Path(), kHandles, start.arguments);
    starts.push_back(
        {start.program, parameters, start.directory, ReadWholeFile(start.program), machine->held});
    if (while_installer_runs) while_installer_runs();
    return installer_exit_code;
  }
  void Beep() override { ++beeps; }
  void Silence() override { silent = true; }
  void ShowErrorReport(const ErrorReport& report) override {
    if (!silent) reports.push_back(report);
    ++failures;
  }
  void ShowError(const std::string& text) override {
    if (!silent) errors.push_back(text);
    ++failures;
  }

  // The handles the fake hands over.
  static constexpr launcher::HandedHandles kHandles{11, 22};

  std::string own_path;
  std::string temp_prefix;
  std::string windows_prefix;
  std::string own_arguments;
  bool elevated = false;
  bool image_replaced = false;
  bool windows_writable = true;
  bool fallback_writable = true;  // the installer in the fallback folder
  bool copy_writable = true;      // the archive copy
  std::shared_ptr<Machine> machine = std::make_shared<Machine>();
  std::function<void()> while_installer_runs;
  int temp_names = 0;
  std::optional<std::uint32_t> installer_exit_code = 0;
  int beeps = 0;
  bool silent = false;
  int failures = 0;  // reported, shown or not
  std::vector<Start> starts;
  std::vector<ErrorReport> reports;
  std::vector<std::string> errors;

 private:
  std::string NewTempName(const std::string& extension) {
    // A name not in use yet, as the system makes it.
    std::string name;
    do {
      name = temp_prefix + "VSK" + std::to_string(++temp_names) + extension;
    } while (std::filesystem::exists(name));
    return name;
  }
  std::unique_ptr<launcher::CreatedFile> Created(const std::string& path) {
    return std::make_unique<FakeCreatedFile>(path, machine);
  }
};

Bytes LittleEndian(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// An image with the marker at offset 200, then, as `vskarc stamp` makes
// them, the piece table and the two blocks behind it.
constexpr std::int32_t kStampedImageSize = 4000;
constexpr std::size_t kStoredOffsetAt = 208;

Bytes StampedImage(const Bytes& first, const Bytes& second, bool stamped = true) {
  Bytes image(kStampedImageSize, 0x90);
  std::copy(kMarkerText.begin(), kMarkerText.end(), image.begin() + 200);
  PieceTableWriter table;
  table.AddFirstBlock(LittleEndian(static_cast<std::int32_t>(first.size())));
  table.AddFirstBlock(first);
  table.AddSecondArchive(second);
  const Bytes table_bytes = table.Finish();
  image.insert(image.end(), table_bytes.begin(), table_bytes.end());
  const Bytes offset =
      stamped ? LittleEndian(static_cast<std::int32_t>(image.size())) : Bytes{'X', 0, 0, 0};
  std::copy(offset.begin(), offset.begin() + 4, image.begin() + kStoredOffsetAt);
  for (const Bytes* block : {&first, &second}) {
    const Bytes length = LittleEndian(static_cast<std::int32_t>(block->size()));
    image.insert(image.end(), length.begin(), length.end());
    image.insert(image.end(), block->begin(), block->end());
  }
  return image;
}

// The digest `vskarc stamp` writes into the launcher of an image made by
// StampedImage: its piece table's; the placeholder for an image without
// payload.
Sha256Digest DigestOf(const Bytes& image) {
  if (image[kStoredOffsetAt] == kNoPayloadFlag) return kUnstampedTableDigest;
  TMemoryStream stream(image);
  const auto offset = LoadLittleEndian<std::int32_t>(image.data() + kStoredOffsetAt);
  return ReadPieceTable(stream, offset).value().Digest;
}

Bytes FirstArchive() {
  return ArchiveBuilder()
      .Stored("Readme.txt", ToBytes("read me"))
      .Rle("INSTALLER\\VARNSKELL.EXE", kInstaller)
      .Build();
}

// Files left in the scratch directory besides the setup itself.
std::vector<std::string> LeftBehind(const std::filesystem::path& root) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().filename() != "My Setup.exe") {
      left.push_back(entry.path().filename().string());
    }
  }
  return left;
}

class MainFlow : public ::testing::Test {
 protected:
  int Launch(const Bytes& image) { return LaunchOn(platform_, image); }
  // Runs a launcher stamped for `stamped_for` (`image` itself unless given)
  // whose file holds `image`.
  static int LaunchOn(FakePlatform& platform, const Bytes& image,
                      const std::optional<Bytes>& stamped_for = std::nullopt) {
    TFileStream(platform.own_path, TFileMode::Create)
        .WriteBuffer(image.data(), static_cast<std::int32_t>(image.size()));
    return RunStamped(platform, stamped_for.value_or(image));
  }
  static int RunStamped(FakePlatform& platform, const Bytes& stamped_for) {
    const Sha256Digest digest = DigestOf(stamped_for);
    return launcher::RunLauncher(platform, std::span<const std::uint8_t, 8>(kMarkerText.data(), 8),
                                 std::span<const std::uint8_t, 32>(digest.data(), 32));
  }
  static std::string Report(const FakePlatform& platform) {
    if (platform.reports.empty()) return "";
    return platform.reports.back().class_name + ": " + platform.reports.back().message;
  }
  // "<temp>" and "<windows>" in `text` stand for the platform's folders.
  static std::string WithFolders(std::string text, const FakePlatform& platform) {
    for (const auto& [name, value] :
         {std::pair<std::string, std::string>{"<temp>", platform.temp_prefix},
          {"<windows>", platform.windows_prefix}}) {
      if (const auto at = text.find(name); at != std::string::npos)
        text.replace(at, name.size(), value);
    }
    return text;
  }

  TempDir dir_;
  FakePlatform platform_{dir_.path()};
};

TEST_F(MainFlow, NormalPathStartsTheExpandedInstallerAndWaits) {
  const Bytes first = FirstArchive();
  Bytes copy_at_start;
  platform_.while_installer_runs = [&] {
    copy_at_start = ReadWholeFile(platform_.temp_prefix + "VSK1.tmp");
  };
  EXPECT_EQ(Launch(StampedImage(first, ArchiveBuilder().Stored("x", ToBytes("second")).Build())),
            0);
  ASSERT_EQ(platform_.starts.size(), 1u);
  const Start& start = platform_.starts[0];
  const std::string data_path = platform_.temp_prefix + "VSK1.tmp";
  const std::string installer = platform_.windows_prefix + "Varnskell.exe";
  EXPECT_EQ(start.program, installer);
  EXPECT_EQ(start.parameters,
            "\"/SOURCE=" + platform_.own_path + "\" \"/DATA=" + data_path + "\" /HANDLES=11,22");
  EXPECT_EQ(start.directory, platform_.windows_prefix);  // the installer's folder
  EXPECT_EQ(start.installer, kInstaller);
  EXPECT_EQ(copy_at_start, first);  // the first archive and nothing else
  EXPECT_EQ(platform_.beeps, 0);
  EXPECT_TRUE(platform_.reports.empty());
  // Both files are held, sealed, from their creation until the installer
  // has ended; then both go, the installer first.
  EXPECT_EQ(start.held, (std::set<std::string>{data_path, installer}));
  EXPECT_EQ(
      platform_.machine->events,
      (std::vector<std::string>{"create " + data_path, "seal " + data_path, "create " + installer,
                                "seal " + installer, "start " + installer, "remove " + installer,
                                "remove " + data_path}));
  EXPECT_TRUE(LeftBehind(dir_.path()).empty());
}

TEST_F(MainFlow, NoPayloadOnlyBeeps) {
  EXPECT_EQ(Launch(StampedImage(FirstArchive(), {}, /*stamped=*/false)), 0);
  EXPECT_EQ(platform_.beeps, 1);
  EXPECT_EQ(platform_.temp_names, 0);  // no file created
  EXPECT_TRUE(platform_.starts.empty());
  EXPECT_TRUE(platform_.machine->events.empty());
}

// An elevated launcher keeps the archive copy and the installer in a new
// folder of its own, which only administrators can write, and removes
// them and the folder afterwards. A launcher running as the user writes the
// installer into the Windows directory, or, where that refuses it, beside
// the archive copy.
TEST_F(MainFlow, WhereTheFilesGoDependsOnElevation) {
  const struct {
    const char* name;
    bool elevated;
    bool windows_writable;
    std::string data;
    std::string installer;
    std::vector<std::string> events;
  } cases[] = {
      {"elevated",
       true,
       true,
       "<temp>VSK1.dir\\VSKDATA.tmp",
       "<temp>VSK1.dir\\Varnskell.exe",
       {"make folder <temp>VSK1.dir\\", "create <data>", "seal <data>", "create <installer>",
        "seal <installer>", "start <installer>", "remove <installer>", "remove <data>",
        "remove folder <temp>VSK1.dir\\"}},
      {"as the user",
       false,
       true,
       "<temp>VSK1.tmp",
       "<windows>Varnskell.exe",
       {"create <data>", "seal <data>", "create <installer>", "seal <installer>",
        "start <installer>", "remove <installer>", "remove <data>"}},
      {"as the user, the Windows directory refusing",
       false,
       false,
       "<temp>VSK1.tmp",
       "<temp>Varnskell.exe",
       {"create <data>", "seal <data>", "create <installer>", "seal <installer>",
        "start <installer>", "remove <installer>", "remove <data>"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.elevated = c.elevated;
    platform.windows_writable = c.windows_writable;
    EXPECT_EQ(LaunchOn(platform, StampedImage(FirstArchive(), {})), 0) << c.name;
    ASSERT_EQ(platform.starts.size(), 1u) << c.name;
    const std::string data = WithFolders(c.data, platform);
    const std::string installer = WithFolders(c.installer, platform);
    EXPECT_EQ(platform.starts[0].program, installer) << c.name;
    EXPECT_EQ(platform.starts[0].directory, launcher::DirectoryPart(installer)) << c.name;
    EXPECT_EQ(platform.starts[0].installer, kInstaller) << c.name;
    EXPECT_TRUE(platform.starts[0].parameters.find("\"/DATA=" + data + "\"") != std::string::npos)
        << c.name;
    std::vector<std::string> events;
    for (std::string event : c.events) {
      for (const auto& [name, value] :
           {std::pair<std::string, std::string>{"<data>", data}, {"<installer>", installer}}) {
        if (const auto at = event.find(name); at != std::string::npos)
          event.replace(at, name.size(), value);
      }
      events.push_back(WithFolders(event, platform));
    }
    EXPECT_EQ(platform.machine->events, events) << c.name;
    EXPECT_TRUE(LeftBehind(dir.path()).empty()) << c.name;
  }
}

// The launcher ends with its installer's exit code, whatever it is, so that
// deployment tools see a failed or cancelled install. An installer that
// could not be started, or whose code could not be read, is a failure too.
TEST_F(MainFlow, EndsWithTheInstallersExitCode) {
  for (const std::uint32_t code : {0u, 1u, 1602u, 3010u, 0xC0000005u}) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.installer_exit_code = code;
    EXPECT_EQ(static_cast<std::uint32_t>(LaunchOn(platform, StampedImage(FirstArchive(), {}))),
              code);
    EXPECT_TRUE(platform.reports.empty()) << code;
  }
  platform_.installer_exit_code = std::nullopt;
  EXPECT_EQ(Launch(StampedImage(FirstArchive(), {})), 1);
  EXPECT_EQ(Report(platform_), "EInstallerNotStarted: The installer " + platform_.windows_prefix +
                                   "Varnskell.exe could not be started, or its exit code read");
  EXPECT_TRUE(LeftBehind(dir_.path()).empty());
}

// A caller of the setup cannot hand the installer switches of its own
// contract with the launcher: an elevated installer would install what the
// caller names. The setup refuses before it creates anything.
TEST_F(MainFlow, SwitchesOfTheInstallerContractFromTheCallerAreRefused) {
  const struct {
    std::string arguments;
    std::string refused;  // "" when the setup runs
  } cases[] = {
      {"/S \"/SOURCE=C:\\Users\\me\\evil.exe\"", "/SOURCE="},
      {"\"/DATA=C:\\evil.vsk\"", "/DATA="},
      {"/data=C:\\evil.vsk", "/DATA="},
      {"/HANDLES=4,8", "/HANDLES="},
      {"\"/CLEANUP=C:\\Program Files\\Other\\Uninstall.exe\"", "/CLEANUP="},
      {"/Uninstall", "/UNINSTALL"},
      {"\"a\\\"\" /SOURCE=x\"", "/SOURCE="},  // where another program's splitting starts one
      {"/D=C:\\Apps /SOURCE=x", "/SOURCE="},
      {"/S \"/D=C:\\My Apps\\Data Sources\"", ""},
      {"/D=C:\\a/DATA=b", ""},  // inside an argument, no switch
      {"", ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.own_arguments = c.arguments;
    const int exit_code = LaunchOn(platform, StampedImage(FirstArchive(), {}));
    if (c.refused.empty()) {
      EXPECT_EQ(exit_code, 0) << c.arguments;
      EXPECT_EQ(platform.starts.size(), 1u) << c.arguments;
      continue;
    }
    EXPECT_EQ(exit_code, kExitBadCommandLine) << c.arguments;
    EXPECT_TRUE(platform.starts.empty()) << c.arguments;
    EXPECT_TRUE(platform.machine->events.empty()) << c.arguments;  // nothing created
    EXPECT_EQ(platform.failures, 1) << c.arguments;
    if (!platform.silent) {
      ASSERT_EQ(platform.errors.size(), 1u) << c.arguments;
      EXPECT_EQ(platform.errors[0], "This setup cannot be started with " + c.refused +
                                        ": the setup hands that switch to its installer itself.")
          << c.arguments;
    }
  }
}

// With /S nobody may be at the screen: a failure shows nothing and reports
// through the exit code only.
TEST_F(MainFlow, SilentRunReportsThroughItsExitCodeOnly) {
  const Bytes whole = StampedImage(FirstArchive(), {});
  Bytes damaged = whole;
  damaged[kStampedImageSize + 10] ^= 1;
  for (const std::string arguments : {"/S", "/s \"/D=C:\\Apps\"", "\"/S\""}) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.own_arguments = arguments;
    EXPECT_EQ(LaunchOn(platform, damaged, whole), 1) << arguments;
    EXPECT_TRUE(platform.silent) << arguments;
    EXPECT_EQ(platform.failures, 1) << arguments;
    EXPECT_TRUE(platform.reports.empty()) << arguments;
  }
  platform_.own_arguments = "/SILENT /Sx";
  EXPECT_EQ(LaunchOn(platform_, damaged, whole), 1);
  EXPECT_FALSE(platform_.silent);
}

// A setup stamped with a payload whose file ends before it (a download cut
// short) is a failure, not a launcher without payload.
TEST_F(MainFlow, StampedSetupCutBeforeItsPayloadIsReported) {
  const Bytes whole = StampedImage(FirstArchive(), {});
  const Bytes cut(whole.begin(), whole.begin() + kStampedImageSize);
  EXPECT_EQ(LaunchOn(platform_, cut, whole), 1);
  EXPECT_EQ(platform_.beeps, 0);
  EXPECT_EQ(Report(platform_), "ESetupIncomplete: The setup file " + platform_.own_path +
                                   " is incomplete: its payload is missing");
  EXPECT_TRUE(platform_.machine->events.empty());
}

// Each of these ends with the error report, exit code 1, nothing started and
// nothing left behind.
TEST_F(MainFlow, FailuresAreReportedAndLeaveNothing) {
  const Bytes first = FirstArchive();
  const Bytes bad_checksum =
      ArchiveBuilder()
          .Raw(MakeEntry(kMethodRLE, static_cast<std::int32_t>(kInstaller.size()), 1),
               "Installer\\Varnskell.exe", EncodeRleForTest(kInstaller))
          .Build();
  Bytes truncated_image = StampedImage(first, {});
  truncated_image.resize(truncated_image.size() - 30);
  const struct {
    const char* name;
    Bytes image;
    std::function<void(FakePlatform&)> arrange;
    std::string report;                // "<class>: <message>"
    std::optional<Bytes> stamped_for;  // the image the launcher was stamped for, if not this
  } cases[] = {
      {"checksum", StampedImage(bad_checksum, {}), nullptr,
       "EBadChecksum: Bad checksum during expansion -- data may be invalid"},
      {"missing member", StampedImage(ArchiveBuilder().Stored("other", kInstaller).Build(), {}),
       nullptr, "EInstallerMissing: The setup payload holds no Installer\\Varnskell.exe"},
      {"empty first block", StampedImage({}, {}), nullptr,
       "EInstallerMissing: The setup payload holds no Installer\\Varnskell.exe"},
      {"not an archive", StampedImage(ToBytes("this is no archive at all"), {}), nullptr,
       "EInvalidHeader: Can't recognize compressed file header"},
      {"truncated payload", truncated_image, nullptr,
       "EPayloadMismatch: The payload of <setup> does not match the digest it was stamped with",
       StampedImage(first, {})},
      {"another setup stands at the setup's path",
       StampedImage(ArchiveBuilder().Rle("Installer\\Varnskell.exe", ToBytes("MZ other")).Build(),
                    {}),
       nullptr,
       "EPayloadMismatch: The payload of <setup> does not match the digest it was stamped with",
       StampedImage(first, {})},
      {"the archive copy cannot be created", StampedImage(first, {}),
       [](FakePlatform& p) { p.copy_writable = false; },
       "EFCreateError: Cannot create file <temp>VSK*.tmp"},
      {"both installer locations refuse", StampedImage(first, {}),
       [](FakePlatform& p) { p.windows_writable = p.fallback_writable = false; },
       "EFCreateError: Cannot create file <temp>Varnskell.exe"},
      {"the launcher's own folder refuses files", StampedImage(first, {}),
       [](FakePlatform& p) { p.elevated = true, p.fallback_writable = false; },
       "EFCreateError: Cannot create file <temp>VSK1.dir\\VSKDATA.tmp"},
      {"the setup's file was replaced after it started", StampedImage(first, {}),
       [](FakePlatform& p) { p.image_replaced = true; },
       "EImageReplaced: The setup file <setup> was replaced after it was started"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakePlatform platform(dir.path());
    if (c.arrange) c.arrange(platform);
    EXPECT_EQ(LaunchOn(platform, c.image, c.stamped_for), 1) << c.name;
    EXPECT_TRUE(platform.starts.empty()) << c.name;
    ASSERT_EQ(platform.reports.size(), 1u) << c.name;
    std::string expected = WithFolders(c.report, platform);
    if (const auto at = expected.find("<setup>"); at != std::string::npos)
      expected.replace(at, 7, platform.own_path);
    EXPECT_EQ(Report(platform), expected) << c.name;
    EXPECT_TRUE(platform.machine->held.empty()) << c.name;
    EXPECT_TRUE(LeftBehind(dir.path()).empty()) << c.name;
  }
}

// Another program of the user writes into a file the instant the launcher
// stops writing it (keeping its size or not), or holds it open for writing
// then. Its bytes are never started: a changed archive copy ends the run; a
// changed installer in the Windows directory sends the launcher to its
// fallback folder, and a changed fallback ends the run too.
TEST_F(MainFlow, WritesBetweenTheLastWriteAndTheSealAreCaught) {
  const Bytes attacker = ToBytes("MZ the attacker's program");
  const struct {
    const char* name;
    std::function<bool(const std::string& path)> target;  // which files it goes for
    bool holds_instead_of_writing;
    std::string started;      // "" when nothing may start
    bool keeps_size = false;  // its bytes as many as the file's
  } cases[] = {
      {"the archive copy", [](const std::string& p) { return p.ends_with(".tmp"); }, false, ""},
      {"the archive copy, its size kept", [](const std::string& p) { return p.ends_with(".tmp"); },
       false, "", true},
      {"the installer in the Windows directory",
       [](const std::string& p) { return p.find("Windows") != std::string::npos; }, false,
       "<temp>Varnskell.exe"},
      {"the installer in the Windows directory, its size kept",
       [](const std::string& p) { return p.find("Windows") != std::string::npos; }, false,
       "<temp>Varnskell.exe", true},
      {"the installer, held for writing in the Windows directory",
       [](const std::string& p) { return p.find("Windows") != std::string::npos; }, true,
       "<temp>Varnskell.exe"},
      {"every installer file", [](const std::string& p) { return p.ends_with(".exe"); }, false, ""},
      {"every installer file, its size kept",
       [](const std::string& p) { return p.ends_with(".exe"); }, false, "", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.machine->between_write_and_seal = [&](const std::string& path, bool& holds) {
      if (!c.target(path)) return;
      if (c.holds_instead_of_writing) {
        holds = true;
        return;
      }
      Bytes bytes = attacker;
      if (c.keeps_size) bytes.resize(std::filesystem::file_size(path), '!');
      TFileStream file(path, TFileMode::Create);
      file.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    };
    const int exit_code = LaunchOn(platform, StampedImage(FirstArchive(), {}));
    if (c.started.empty()) {
      EXPECT_EQ(exit_code, 1) << c.name;
      EXPECT_TRUE(platform.starts.empty()) << c.name;
      EXPECT_NE(Report(platform).find("EFileChanged: Another program changed the file "),
                std::string::npos)
          << c.name << ": " << Report(platform);
    } else {
      EXPECT_EQ(exit_code, 0) << c.name;
      ASSERT_EQ(platform.starts.size(), 1u) << c.name;
      EXPECT_EQ(platform.starts[0].program, WithFolders(c.started, platform)) << c.name;
      EXPECT_EQ(platform.starts[0].installer, kInstaller) << c.name;
    }
    EXPECT_TRUE(LeftBehind(dir.path()).empty()) << c.name;
  }
}

// Setups started one after the other while the previous installer still
// runs, as when a user starts the same setup three times: the first runs as
// the user and writes the installer into the Windows directory, the others
// run elevated and each take a folder of their own. Nobody's installer file is replaced
// while it runs, and each installer gets its own archive copy.
TEST_F(MainFlow, SetupsStartedWhileAnotherInstallerRunsNeverShareItsFile) {
  const Bytes image = StampedImage(FirstArchive(), {});
  FakePlatform second(dir_.path());
  FakePlatform third(dir_.path());
  second.machine = third.machine = platform_.machine;
  second.elevated = third.elevated = true;
  second.temp_names = 100;
  third.temp_names = 200;
  int second_exit = -1;
  int third_exit = -1;
  platform_.while_installer_runs = [&] { second_exit = RunStamped(second, image); };
  second.while_installer_runs = [&] { third_exit = RunStamped(third, image); };

  EXPECT_EQ(Launch(image), 0);
  EXPECT_EQ(second_exit, 0);
  EXPECT_EQ(third_exit, 0);
  std::set<std::string> programs;
  std::set<std::string> parameters;
  for (const FakePlatform* p : {&platform_, &second, &third}) {
    ASSERT_EQ(p->starts.size(), 1u);
    EXPECT_EQ(p->starts[0].installer, kInstaller);
    programs.insert(p->starts[0].program);
    parameters.insert(p->starts[0].parameters);
  }
  EXPECT_EQ(platform_.starts[0].program, platform_.windows_prefix + "Varnskell.exe");
  EXPECT_EQ(programs.size(), 3u);
  EXPECT_EQ(parameters.size(), 3u);
  EXPECT_TRUE(platform_.machine->held.empty());
  EXPECT_TRUE(LeftBehind(dir_.path()).empty());
}

TEST_F(MainFlow, TheSetupsOwnArgumentsFollowTheSwitches) {
  platform_.own_arguments = "/S \"/D=C:\\My Apps\\Hello\"";
  EXPECT_EQ(Launch(StampedImage(FirstArchive(), {})), 0);
  ASSERT_EQ(platform_.starts.size(), 1u);
  EXPECT_EQ(platform_.starts[0].parameters,
            "\"/SOURCE=" + platform_.own_path + "\" \"/DATA=" + platform_.temp_prefix +
                "VSK1.tmp\" /HANDLES=11,22 " + platform_.own_arguments);
}

TEST_F(MainFlow, UnreadableOwnFileIsReported) {
  EXPECT_EQ(RunStamped(platform_, StampedImage(FirstArchive(), {})), 1);
  EXPECT_EQ(Report(platform_), "EFOpenError: Cannot open file " + platform_.own_path);
}

TEST(InstallerParameters, EachSwitchQuotedWithItsPathThenHandlesThenTheSetupsOwnArguments) {
  const std::string switches =
      "\"/SOURCE=C:\\My Files\\Setup.exe\" \"/DATA=C:\\Temp Dir\\VSK1A.tmp\"";
  const std::string setup = "C:\\My Files\\Setup.exe";
  const std::string data = "C:\\Temp Dir\\VSK1A.tmp";
  EXPECT_EQ(launcher::MakeInstallerParameters(setup, data, std::nullopt, ""), switches);
  EXPECT_EQ(launcher::MakeInstallerParameters(setup, data, launcher::HandedHandles{0, 4294967295},
                                              "/S \"/D=C:\\My Apps\\Hello\""),
            switches + " /HANDLES=0,4294967295 /S \"/D=C:\\My Apps\\Hello\"");
}

// The program name ends where the system's own parsing ends it; what
// follows is kept byte for byte, quotes and inner blanks included.
TEST(InstallerParameters, ArgumentsAfterTheProgramName) {
  const struct {
    std::string_view command_line;
    std::string_view arguments;
  } cases[] = {
      {"Setup.exe", ""},
      {"Setup.exe   ", ""},
      {"\"C:\\My Files\\Setup.exe\"", ""},
      {"\"C:\\My Files\\Setup.exe\" /S /D=C:\\Apps\\Hello", "/S /D=C:\\Apps\\Hello"},
      {"Setup.exe\t /S  \"/D=C:\\My Apps\"  ", "/S  \"/D=C:\\My Apps\"  "},
      {"\"Setup.exe\"/S", "/S"},
      {"\"C:\\unterminated /S", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(launcher::ArgumentsAfterProgramName(c.command_line), c.arguments) << c.command_line;
}

TEST(DirectoryPart, UpToTheLastBackslashOrColon) {
  EXPECT_EQ(launcher::DirectoryPart("C:\\Temp\\VSK1.tmp"), "C:\\Temp\\");
  EXPECT_EQ(launcher::DirectoryPart("C:VSK1.tmp"), "C:");
  EXPECT_EQ(launcher::DirectoryPart("VSK1.tmp"), "");
  EXPECT_EQ(launcher::DirectoryPart("a/b/VSK1.tmp"), "");
}

TEST(ErrorReportText, NamesClassModuleAddressAndEndsInAPeriod) {
  const void* at = reinterpret_cast<const void*>(std::uintptr_t{0x40A1B2});
  const std::string digits(2 * sizeof(void*) - 6, '0');
  EXPECT_EQ(
      launcher::FormatErrorReport({"EReadError", "Stream read error", at}, "Setup.exe"),
      "Exception EReadError in module Setup.exe at " + digits + "40A1B2.\nStream read error.");
  EXPECT_EQ(launcher::FormatErrorReport({"E", "Done.", at}, "S.exe"),
            "Exception E in module S.exe at " + digits + "40A1B2.\nDone.");
}

}  // namespace
}  // namespace vsk::test
