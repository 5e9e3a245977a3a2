// Names, method ids, paths and messages can hold any byte; vskarc never lets
// one reach a terminal as a control sequence. The escaping itself is tested
// in-process, then every way such text reaches the output, end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "printable_text.hpp"
#include "test_streams.hpp"
#include "vsk/unicode.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

struct Shown {
  std::string raw;
  std::string shown;
};

TEST(VskarcPrintable, EscapesControlsBidiControlsAndInvalidUtf8) {
  const Shown cases[] = {
      {"plain\\name.txt", "plain\\name.txt"},
      {std::string("nul\0tab\tlf\n", 11), "nul\\x00tab\\x09lf\\x0A"},
      {"\x1B"
       "c reset",
       "\\x1Bc reset"},
      {"del\x7F", "del\\x7F"},
      // C1 controls: as single bytes (invalid UTF-8) and as UTF-8.
      {"\x9B"
       "2J",
       "\\x9B2J"},
      {"\xC2\x9B"
       "2J \xC2\x80 \xC2\x9F",
       "\\xC2\\x9B2J \\xC2\\x80 \\xC2\\x9F"},
      // Bidirectional controls: ALM, LRM, RLM, LRE..RLO, LRI..PDI.
      {"\xD8\x9C|\xE2\x80\x8E|\xE2\x80\x8F", "\\xD8\\x9C|\\xE2\\x80\\x8E|\\xE2\\x80\\x8F"},
      {"\xE2\x80\xAA|\xE2\x80\xAE"
       "exe.txt",
       "\\xE2\\x80\\xAA|\\xE2\\x80\\xAEexe.txt"},
      {"\xE2\x81\xA6|\xE2\x81\xA9", "\\xE2\\x81\\xA6|\\xE2\\x81\\xA9"},
      // Invalid UTF-8: a stray byte, a cut sequence, an overlong form, a
      // surrogate, beyond U+10FFFF.
      {"\xFF|\xE2\x80|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80",
       "\\xFF|\\xE2\\x80|\\xC0\\xAF|\\xED\\xA0\\x80|\\xF4\\x90\\x80\\x80"},
      // Everything else passes: accented and CJK letters, a no-break space
      // (U+00A0, just past the C1 controls), neighbours of the bidi
      // controls, an emoji.
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xC2\xA0\xE2\x80\x90\xE2\x80\xAF\xF0\x9F\x93\xA6",
       "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xC2\xA0\xE2\x80\x90\xE2\x80\xAF\xF0\x9F\x93\xA6"},
  };
  for (const Shown& c : cases)
    EXPECT_EQ(tools::Printable(c.raw), c.shown) << c.shown;
}

// Hostile text, as member names and on the command line.
const Shown kHostileNames[] = {
    {"reset\x1B"
     "c",
     "reset\\x1Bc"},
    {"csi\x9B"
     "2J",
     "csi\\x9B2J"},
    {"utf8-csi\xC2\x9B"
     "2J",
     "utf8-csi\\xC2\\x9B2J"},
    {"gnp.\xE2\x80\xAE"
     "exe",
     "gnp.\\xE2\\x80\\xAEexe"},
    {"isolate\xE2\x81\xA7"
     "x",
     "isolate\\xE2\\x81\\xA7x"},
};

// Method ids are three bytes; the stamp's error quotes them.
const Shown kHostileMethodIds[] = {
    {"\x1B"
     "cX",
     "\\x1BcX"},
    {"\x9B"
     "2J",
     "\\x9B2J"},
    {"\xC2\x9B"
     "X",
     "\\xC2\\x9BX"},
    {"\xE2\x80\xAE", "\\xE2\\x80\\xAE"},
};

// A stand-in launcher: filler and the marker saying "no payload".
Bytes LauncherImage() {
  Bytes image(3000, 0xCC);
  const Bytes marker = ToBytes("VSK_SIZEX");
  std::copy(marker.begin(), marker.end(), image.begin() + 1000);
  image[1009] = image[1010] = image[1011] = 0;
  return image;
}

class VskarcEscaping : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  // Shown escaped, and the raw bytes nowhere.
  static void ExpectEscaped(const std::string& output, const Shown& text) {
    EXPECT_NE(output.find(text.shown), std::string::npos) << text.shown << "\n" << output;
    EXPECT_EQ(output.find(text.raw), std::string::npos) << text.shown;
  }

  TempDir dir_;
};

TEST_F(VskarcEscaping, MemberNamesInListingsTestReportsAndProgress) {
  const Bytes data = ToBytes("data");
  for (const Shown& name : kHostileNames) {
    const std::string archive =
        dir_.Write("a.vsk", ArchiveBuilder().Utf8Names().Stored(name.raw, data).Build());
    const auto list = Run({"list", archive});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    ExpectEscaped(list.out, name);
    const auto test = Run({"test", archive, "--progress"});
    EXPECT_EQ(test.exit_code, 0) << test.err;
    ExpectEscaped(test.out, name);
    ExpectEscaped(test.err, name);

    const std::string launcher = dir_.Write("launcher.exe", LauncherImage());
    const auto stamp = Run({"stamp", launcher, archive, archive, "-o", Path("s.exe"), "--force"});
    ASSERT_EQ(stamp.exit_code, 0) << stamp.err;
    const auto payload = Run({"payload", Path("s.exe")});
    EXPECT_EQ(payload.exit_code, 0) << payload.err;
    ExpectEscaped(payload.out, name);
  }
}

TEST_F(VskarcEscaping, MethodIdsInStampErrors) {
  const std::string launcher = dir_.Write("launcher.exe", LauncherImage());
  const std::string good = dir_.Write("good.vsk", ArchiveBuilder().Build());
  for (const Shown& id : kHostileMethodIds) {
    const std::string bad = dir_.Write("bad.vsk", ArchiveBuilder().MethodId(id.raw).Build());
    const auto r = Run({"stamp", launcher, good, bad, "-o", Path("s.exe"), "--force"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "vskarc: " + bad + " is not an archive: Unrecognized compression method: \"" +
                         id.shown + "\" in header\n");
  }
}

TEST_F(VskarcEscaping, CommandLineTextInErrorLines) {
  const std::string archive = dir_.Write("a.vsk", ArchiveBuilder().Stored("m", {}).Build());
  for (const Shown& name : kHostileNames) {
#ifdef _WIN32
    if (!Utf8ToUtf16(name.raw)) continue;  // a Windows command line is UTF-16
#endif
    const auto member = Run({"extract", archive, name.raw, "-o", Path("out")});
    EXPECT_EQ(member.exit_code, 1);
    ExpectEscaped(member.err, name);
    const auto command = Run({name.raw});
    EXPECT_EQ(command.exit_code, 2);
    ExpectEscaped(command.err, name);
    const auto option = Run({"list", archive, "--" + name.raw});
    EXPECT_EQ(option.exit_code, 2);
    ExpectEscaped(option.err, name);
    // Joined by hand: on Windows a path object would read the name in the
    // ANSI code page.
    const auto path = Run({"list", dir_.path().string() + "/" + name.raw});
    EXPECT_EQ(path.exit_code, 1);
    ExpectEscaped(path.err, name);
  }
}

}  // namespace
}  // namespace vsk::test
