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
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"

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

class FakeFolder final : public launcher::InstallerFolder {
 public:
  FakeFolder(std::string path, std::shared_ptr<Machine> machine, bool made)
      : path_(std::move(path)), machine_(std::move(machine)), made_(made) {
    if (!made_) return;
    std::filesystem::create_directory(WithoutSlash());
    machine_->events.push_back("make folder " + path_);
  }
  ~FakeFolder() override {
    if (!made_) return;
    std::filesystem::remove(WithoutSlash());
    machine_->events.push_back("remove folder " + path_);
  }
  const std::string& Path() const override { return path_; }

 private:
  std::string WithoutSlash() const { return path_.substr(0, path_.size() - 1); }

  std::string path_;
  std::shared_ptr<Machine> machine_;
  bool made_;
};

struct Start {
  std::string program;
  std::string parameters;
  std::string directory;
  std::uint16_t show = 0;
  bool wait = false;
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
  std::unique_ptr<launcher::InstallerFolder> MakeFallbackFolder(
      const std::string& data_path) override {
    if (!elevated) {
      return std::make_unique<FakeFolder>(launcher::DirectoryPart(data_path), machine, false);
    }
    return std::make_unique<FakeFolder>(NewTempName(".dir") + "\\", machine, true);
  }
  std::unique_ptr<launcher::CreatedFile> CreateInstallerFile(const std::string& path) override {
    const bool in_windows = path.starts_with(windows_prefix);
    if ((in_windows && !windows_writable) || (!in_windows && !fallback_writable) ||
        machine->held.contains(path)) {
      return nullptr;
    }
    return Created(path);
  }
  std::int32_t RunAndWait(const std::string& program, const std::string& parameters,
                          const std::string& directory, std::uint16_t show, bool wait) override {
    machine->events.push_back("start " + program);
    starts.push_back(
        {program, parameters, directory, show, wait, ReadWholeFile(program), machine->held});
    if (while_installer_runs) while_installer_runs();
    return 3;  // whatever the installer returns is not passed on
  }
  void Beep() override { ++beeps; }
  void ShowErrorReport(const ErrorReport& report) override { reports.push_back(report); }

  std::string own_path;
  std::string temp_prefix;
  std::string windows_prefix;
  std::string own_arguments;
  bool elevated = true;
  bool image_replaced = false;
  bool windows_writable = true;
  bool fallback_writable = true;  // the installer in the fallback folder
  bool copy_writable = true;      // the archive copy
  std::shared_ptr<Machine> machine = std::make_shared<Machine>();
  std::function<void()> while_installer_runs;
  int temp_names = 0;
  int beeps = 0;
  std::vector<Start> starts;
  std::vector<ErrorReport> reports;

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

// An image with the marker at offset 200, then the two blocks behind it.
constexpr std::int32_t kStampedImageSize = 4000;

Bytes StampedImage(const Bytes& first, const Bytes& second, bool stamped = true) {
  Bytes image(kStampedImageSize, 0x90);
  std::copy(kMarkerText.begin(), kMarkerText.end(), image.begin() + 200);
  const Bytes offset =
      stamped ? LittleEndian(static_cast<std::int32_t>(image.size())) : Bytes{'X', 0, 0, 0};
  std::copy(offset.begin(), offset.begin() + 4, image.begin() + 208);
  for (const Bytes* block : {&first, &second}) {
    const Bytes length = LittleEndian(static_cast<std::int32_t>(block->size()));
    image.insert(image.end(), length.begin(), length.end());
    image.insert(image.end(), block->begin(), block->end());
  }
  return image;
}

// The digest `vskarc stamp` writes for the payload of an image made by
// StampedImage; anything for an image without payload.
Sha256Digest DigestOf(const Bytes& image) {
  if (image.size() < kStampedImageSize + 8) return {};
  TMemoryStream stream(image);
  return DigestOfPayload(stream, kStampedImageSize);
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
  EXPECT_EQ(start.parameters, "\"/SOURCE=" + platform_.own_path + "\" \"/DATA=" + data_path + "\"");
  EXPECT_EQ(start.directory, platform_.windows_prefix);  // the installer's folder
  EXPECT_EQ(start.show, 1);
  EXPECT_TRUE(start.wait);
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

// Without the Windows directory, a launcher running as the user writes the
// installer beside the archive copy; an elevated one into a new folder of
// its own (which only administrators can write), removed afterwards.
TEST_F(MainFlow, FallbackFolderDependsOnElevation) {
  for (const bool elevated : {false, true}) {
    TempDir dir;
    FakePlatform platform(dir.path());
    platform.windows_writable = false;
    platform.elevated = elevated;
    EXPECT_EQ(LaunchOn(platform, StampedImage(FirstArchive(), {})), 0);
    ASSERT_EQ(platform.starts.size(), 1u);
    const std::string folder =
        elevated ? platform.temp_prefix + "VSK2.dir\\" : platform.temp_prefix;
    EXPECT_EQ(platform.starts[0].program, folder + "Varnskell.exe") << elevated;
    EXPECT_EQ(platform.starts[0].directory, folder) << elevated;
    EXPECT_EQ(platform.starts[0].installer, kInstaller);
    const auto& events = platform.machine->events;
    const auto made = std::find(events.begin(), events.end(), "make folder " + folder);
    const auto removed = std::find(events.begin(), events.end(), "remove folder " + folder);
    const auto file_removed =
        std::find(events.begin(), events.end(), "remove " + folder + "Varnskell.exe");
    if (elevated) {
      EXPECT_TRUE(made != events.end() && made < file_removed && file_removed < removed);
    } else {
      EXPECT_EQ(made, events.end());
    }
    EXPECT_TRUE(LeftBehind(dir.path()).empty()) << elevated;
  }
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
      {"truncated payload", truncated_image, nullptr, "EReadError: Stream read error",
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
       "EFCreateError: Cannot create file <temp>VSK2.dir\\Varnskell.exe"},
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
       "<temp>VSK2.dir\\Varnskell.exe"},
      {"the installer in the Windows directory, its size kept",
       [](const std::string& p) { return p.find("Windows") != std::string::npos; }, false,
       "<temp>VSK2.dir\\Varnskell.exe", true},
      {"the installer, held for writing in the Windows directory",
       [](const std::string& p) { return p.find("Windows") != std::string::npos; }, true,
       "<temp>VSK2.dir\\Varnskell.exe"},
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
// runs, as when a user starts the same setup three times: the first writes
// the installer into the Windows directory, the others find it held and
// each take a folder of their own. Nobody's installer file is replaced
// while it runs, and each installer gets its own archive copy.
TEST_F(MainFlow, SetupsStartedWhileAnotherInstallerRunsNeverShareItsFile) {
  const Bytes image = StampedImage(FirstArchive(), {});
  FakePlatform second(dir_.path());
  FakePlatform third(dir_.path());
  second.machine = third.machine = platform_.machine;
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
  EXPECT_EQ(platform_.starts[0].parameters, "\"/SOURCE=" + platform_.own_path +
                                                "\" \"/DATA=" + platform_.temp_prefix +
                                                "VSK1.tmp\" " + platform_.own_arguments);
}

TEST_F(MainFlow, UnreadableOwnFileIsReported) {
  EXPECT_EQ(RunStamped(platform_, StampedImage(FirstArchive(), {})), 1);
  EXPECT_EQ(Report(platform_), "EFOpenError: Cannot open file " + platform_.own_path);
}

TEST(InstallerParameters, EachSwitchQuotedWithItsPathThenTheSetupsOwnArguments) {
  const std::string switches =
      "\"/SOURCE=C:\\My Files\\Setup.exe\" \"/DATA=C:\\Temp Dir\\VSK1A.tmp\"";
  EXPECT_EQ(
      launcher::MakeInstallerParameters("C:\\My Files\\Setup.exe", "C:\\Temp Dir\\VSK1A.tmp", ""),
      switches);
  EXPECT_EQ(launcher::MakeInstallerParameters("C:\\My Files\\Setup.exe", "C:\\Temp Dir\\VSK1A.tmp",
                                              "/S \"/D=C:\\My Apps\\Hello\""),
            switches + " /S \"/D=C:\\My Apps\\Hello\"");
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
