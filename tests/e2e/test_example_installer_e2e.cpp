// The example installer as the Windows build makes it (small, with
// vsk_small_program), started the way a launcher starts it: "/SOURCE=" a
// stamped setup, "/DATA=" a copy of its first archive. What it installs and
// reports, with members and runs that fail: it is built without exceptions,
// so every failure ends the run through its FailWithoutExceptions, which
// must still report it and leave no member half written.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_builder.hpp"
#include "codec_helpers.hpp"
#include "run_process.hpp"
#include "test_streams.hpp"
#include "vsk/encoders.hpp"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

const std::string kInstaller = NativePath(EXAMPLE_INSTALLER_PATH);
const std::string kSetup = NativePath(SETUP_PATH);
const std::string kVskarc = NativePath(VSKARC_PATH);

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// An LH5 member of `data` whose stored checksum is off by `checksum_delta`.
void AddLh5(ArchiveBuilder& archive, std::string_view name, const Bytes& data,
            std::int32_t checksum_delta = 0) {
  archive.Raw(
      MakeEntry(kMethodLH5, static_cast<std::int32_t>(data.size()), ByteSum(data) + checksum_delta),
      name, EncodeLH5(data));
}

std::vector<std::string> Lines(const Bytes& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<char>(c));
    }
  }
  return lines;
}

bool HasLineStartingWith(const std::vector<std::string>& lines, std::string_view start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.starts_with(start); });
}

class ExampleInstaller : public ::testing::Test {
 protected:
  // Stamps a setup named `name` in `folder` (below the test's directory)
  // with both archives; `data` is what "/DATA=" names.
  void MakeSetup(const fs::path& folder, const Bytes& first, const Bytes& second) {
    fs::create_directories(folder);
    data_ = dir_.Write("first.vsk", first);
    const std::string second_path = dir_.Write("second.vsk", second);
    setup_ = folder / "Setup.exe";
    const auto r =
        RunProcess(kVskarc, {"stamp", kSetup, data_, second_path, "-o", Utf8Of(setup_), "--force"},
                   dir_.path().string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  int RunInstaller() {
    return RunProcess(kInstaller, {"/SOURCE=" + Utf8Of(setup_), "/DATA=" + data_},
                      dir_.path().string())
        .exit_code;
  }

  fs::path Installed() const { return setup_.parent_path() / "Installed"; }
  std::vector<std::string> Report() const {
    return Lines(ReadWholeFile(Installed() / "install-report.txt"));
  }

  TempDir dir_;
  std::string data_;
  fs::path setup_;
};

// A setup in a folder whose name no ANSI code page holds: paths go through
// UTF-8 and UTF-16 only. Every method, nested folders, both blocks.
TEST_F(ExampleInstaller, InstallsEveryMemberOfBothArchivesBesideTheSetup) {
  const Bytes readme = RandomBytes(20000, 1);
  const Bytes program = RandomBytes(3000, 2);
  const Bytes numbers = ToBytes(std::string(5000, '7') + "eight");
  const Bytes deep = RandomBytes(100, 3);
  ArchiveBuilder first;
  AddLh5(first, "Docs\\Readme.txt", readme);
  first.Stored("Installer\\Varnskell.exe", program);
  ArchiveBuilder second;
  second.Rle("Data\\numbers.txt", numbers).Stored("Data\\Deep\\er\\x.bin", deep);
  MakeSetup(dir_.path() / u8"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5",
            first.Build(), second.Build());

  EXPECT_EQ(RunInstaller(), 0);

  EXPECT_EQ(ReadWholeFile(Installed() / "Docs" / "Readme.txt"), readme);
  EXPECT_EQ(ReadWholeFile(Installed() / "Installer" / "Varnskell.exe"), program);
  EXPECT_EQ(ReadWholeFile(Installed() / "Data" / "numbers.txt"), numbers);
  EXPECT_EQ(ReadWholeFile(Installed() / "Data" / "Deep" / "er" / "x.bin"), deep);
  const auto report = Report();
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(), "Example installer report");
  EXPECT_EQ(report.back(), "Result: installed");
  EXPECT_TRUE(HasLineStartingWith(report, "/SOURCE= " + Utf8Of(setup_))) << Utf8Of(setup_);
  EXPECT_TRUE(HasLineStartingWith(report, "  OK      Docs\\Readme.txt (20000 bytes, LH5)"));
  EXPECT_TRUE(HasLineStartingWith(report, "  OK      Data\\numbers.txt (5005 bytes, RLE)"));
}

// Names that lead out of the install folder are skipped and reported. A
// member that fails its checksum ends the run: what was written of it is
// removed, nothing after it is installed, and the exit code is 1.
TEST_F(ExampleInstaller, SkipsUnsafeNamesAndStopsAtTheFirstFailedMember) {
  const char* const unsafe_names[] = {"..\\evil.txt",      "C:\\evil.txt",
                                      "\\evil.txt",        "Data\\..\\..\\evil.txt",
                                      "Data\\.\\evil.txt", "Data\\\\evil.txt"};
  const Bytes good = RandomBytes(5000, 4);
  ArchiveBuilder first;
  for (const char* name : unsafe_names)
    first.Stored(name, ToBytes("planted"));
  AddLh5(first, "Data\\good.bin", good);
  AddLh5(first, "Data\\bad.bin", RandomBytes(5000, 5), 1);
  AddLh5(first, "Data\\after.bin", good);
  MakeSetup(dir_.path() / "Setup Dir", first.Build(),
            ArchiveBuilder().Stored("second.txt", ToBytes("second")).Build());

  EXPECT_EQ(RunInstaller(), 1);

  EXPECT_EQ(ReadWholeFile(Installed() / "Data" / "good.bin"), good);
  EXPECT_FALSE(fs::exists(Installed() / "Data" / "bad.bin"));
  EXPECT_FALSE(fs::exists(Installed() / "Data" / "after.bin"));
  EXPECT_FALSE(fs::exists(Installed() / "second.txt"));
  const auto report = Report();
  ASSERT_FALSE(report.empty());
  for (const char* name : unsafe_names) {
    EXPECT_TRUE(HasLineStartingWith(
        report, std::string("  SKIPPED ") + name + " (not a safe relative name)"))
        << name;
  }
  EXPECT_TRUE(HasLineStartingWith(report, "  OK      Data\\good.bin (5000 bytes, LH5)"));
  ASSERT_GE(report.size(), 2u);
  EXPECT_TRUE(report[report.size() - 2].starts_with("  FAILED  Data\\bad.bin: EBadChecksum: "))
      << report[report.size() - 2];
  EXPECT_EQ(report.back(), "Result: FAILED");
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
}

// Started by a real setup, as users start it: the launcher hands it both
// files by handle, and it reads through them.
TEST_F(ExampleInstaller, ReadsThroughTheHandlesTheLauncherHandsOver) {
  const Bytes installer = ReadWholeFile(kInstaller);
  MakeSetup(dir_.path() / "Setup Dir",
            ArchiveBuilder()
                .Stored("Installer\\Varnskell.exe", installer)
                .Stored("a.txt", ToBytes("a"))
                .Build(),
            ArchiveBuilder().Stored("b.txt", Bytes(4000, 'b')).Build());
  EXPECT_EQ(RunProcess(Utf8Of(setup_), {"/S"}, dir_.path().string()).exit_code, 0);
  const auto report = Report();
  EXPECT_TRUE(HasLineStartingWith(report, "Read through the handles handed over"));
  EXPECT_EQ(ReadWholeFile(Installed() / "a.txt"), ToBytes("a"));
  EXPECT_EQ(ReadWholeFile(Installed() / "b.txt"), Bytes(4000, 'b'));
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), "Result: installed");
}

// Failures of the run as a whole: reported with their class and message.
TEST_F(ExampleInstaller, ReportsARunThatCannotGoOn) {
  MakeSetup(dir_.path() / "Setup Dir", ArchiveBuilder().Stored("a.txt", ToBytes("a")).Build(),
            ArchiveBuilder().Stored("b.txt", Bytes(4000, 'b')).Build());
  const std::string archive = data_;
  const Bytes setup = ReadWholeFile(setup_);
  const std::string gone = Utf8Of(dir_.path() / "gone.vsk");
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::string line;
  } cases[] = {
      {"no archive copy", [&] { data_ = gone; }, "FAILED: EFOpenError: Cannot open file " + gone},
      {"setup cut inside its second block",
       [&] {
         data_ = archive;
         dir_.Write("Setup Dir/Setup.exe", std::span(setup).first(setup.size() - 100));
       },
       "FAILED: EPayloadDamaged: "},
      // The launcher leaves the second block to the installer: each piece is
      // checked against the digests the setup was stamped with before any
      // of its bytes is used.
      {"a byte of the second block changed",
       [&] {
         Bytes changed = setup;
         changed[changed.size() - 100] ^= 1;
         dir_.Write("Setup Dir/Setup.exe", changed);
       },
       "FAILED: EPayloadDamaged: "},
  };
  for (const auto& c : cases) {
    c.prepare();
    EXPECT_EQ(RunInstaller(), 1) << c.name;
    const auto report = Report();
    EXPECT_TRUE(HasLineStartingWith(report, c.line)) << c.name;
    ASSERT_FALSE(report.empty()) << c.name;
    EXPECT_EQ(report.back(), "Result: FAILED") << c.name;
    EXPECT_FALSE(fs::exists(dir_.path() / "Setup Dir" / "Installed" / "b.txt")) << c.name;
  }
}

}  // namespace
}  // namespace vsk::test
