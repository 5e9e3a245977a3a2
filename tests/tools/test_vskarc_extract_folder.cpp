// vskarc extract -C DIR: members into files of their own below a folder,
// names that would lead elsewhere refused before anything is written, and
// what a failing member leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "test_streams.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

const Bytes kText = ToBytes("Setup data, setup data, setup data!\n");
const Bytes kRuns(5000, 'z');
constexpr std::int32_t kKey = 0x1234ABCD;

// Every regular file below `root`, by its path relative to it ("/"
// separated), with its contents.
std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).generic_string()] = ReadWholeFile(entry.path());
    }
  }
  return files;
}

class VskarcExtractFolder : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) { return dir_.Write(name, bytes); }
  // Everything in the test folder but the captured output.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = fs::relative(entry.path(), dir_.path()).generic_string();
      if (name != "process.out" && name != "process.err") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
};

// Each name is refused, naming the member and the reason, with nothing
// written anywhere: not the good member before it, not even the folder.
TEST_F(VskarcExtractFolder, RefusesNamesThatWouldEscapeOrAliasBeforeWritingAnything) {
  const struct {
    std::string name;
    const char* shown;  // as the message prints it
    const char* says;
  } cases[] = {
      {"..\\evil.txt", "..\\evil.txt", "\"..\" part"},
      {"docs/../../evil.txt", "docs/../../evil.txt", "\"..\" part"},
      {".\\x", ".\\x", "\"..\" part"},
      {"\\evil.txt", "\\evil.txt", "absolute path"},
      {"/tmp/evil.txt", "/tmp/evil.txt", "absolute path"},
      {"C:\\evil.txt", "C:\\evil.txt", "drive letter"},
      {"c:evil.txt", "c:evil.txt", "drive letter"},
      {"good.txt:stream", "good.txt:stream", "alternate data stream"},
      {"", "", "is empty"},
      {"docs\\\\x", "docs\\\\x", "empty part"},
      {"docs\\", "docs\\", "empty part"},
      {"NUL", "NUL", "Windows device"},
      {"docs\\con.txt", "docs\\con.txt", "Windows device"},
      {"Aux", "Aux", "Windows device"},
      {"com1.log", "com1.log", "Windows device"},
      {"LPT9", "LPT9", "Windows device"},
      {"readme.", "readme.", "ending in a dot or a space"},
      {"docs \\x", "docs \\x", "ending in a dot or a space"},
      {"a\x1B[2Jb", "a\\x1B[2Jb", "control character"},
      {std::string("a\0b", 3), "a\\x00b", "control character"},
      {"what?.txt", "what?.txt", "< > \" | ? *"},
      {"GOOD.TXT", "GOOD.TXT", "only in letter case"},
      {"good.txt\\inside", "good.txt\\inside", "earlier member makes a file"},
  };
  for (const auto& c : cases) {
    const std::string archive =
        Write("a.vsk", ArchiveBuilder().Stored("good.txt", kText).Stored(c.name, kText).Build());
    const auto r = Run({"extract", archive, "-C", Path("work/out")});
    EXPECT_EQ(r.exit_code, 1) << c.shown;
    EXPECT_EQ(r.err.find(std::string("vskarc: cannot extract \"") + c.shown + "\": the name "), 0u)
        << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was extracted"), std::string::npos) << r.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.vsk"}) << c.shown;
  }
  // An existing folder stays as it was.
  fs::create_directories(Path("work/out"));
  const auto r =
      Run({"extract",
           Write("a.vsk",
                 ArchiveBuilder().Stored("good.txt", kText).Stored("..\\evil.txt", kText).Build()),
           "-C", Path("work/out")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.vsk", "work", "work/out"}));
}

// Archives made by vskarc create (LH5 and solid LZMA, nested folders) come
// back as the files they were made of; "/" in stored names makes folders too,
// and keyed members need --key as elsewhere.
TEST_F(VskarcExtractFolder, ExtractsNestedFoldersIdentically) {
  fs::create_directories(Path("in/data/sub/deeper"));
  Bytes program(30000);
  for (std::size_t i = 0; i < program.size(); ++i)
    program[i] = static_cast<std::uint8_t>(i * 7 % 251);
  Write("in/readme.txt", kText);
  Write("in/data/empty", {});
  Write("in/data/runs.bin", kRuns);
  Write("in/data/sub/program.bin", program);
  Write("in/data/sub/deeper/deep.txt", kText);
  const auto source = Tree(Path("in"));
#ifdef _WIN32
  // The Windows tools read LZMA members but cannot write them.
  const std::vector<std::string> methods{"lh5"};
#else
  const std::vector<std::string> methods{"lh5", "lzma"};
#endif
  for (const std::string& method : methods) {
    const std::string archive = Path(method + ".vsk");
    const auto made =
        Run({"create", archive, "-m", method, "-C", Path("in"), "readme.txt", "data"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto r = Run({"extract", archive, "-C", Path("out-" + method + "/new"), "--progress"});
    ASSERT_EQ(r.exit_code, 0) << method << r.err;
    EXPECT_EQ(Tree(Path("out-" + method + "/new")), source) << method;
    EXPECT_NE(r.err.find("100% data\\sub\\program.bin"), std::string::npos) << r.err;
  }

  const std::string mixed = Write("mixed.vsk", ArchiveBuilder()
                                                   .Stored("a/b/c.txt", kText)
                                                   .Rle("a\\B\\keyed.bin", kRuns, kKey)
                                                   .Rle("top.bin", kRuns)
                                                   .Build());
  const auto r = Run({"extract", mixed, "-C", Path("mixed"), "--key", "0x1234ABCD"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // "a\B" is the folder "a/b", made first, on every system.
  EXPECT_EQ(Tree(Path("mixed")),
            (std::map<std::string, Bytes>{
                {"a/b/c.txt", kText}, {"a/b/keyed.bin", kRuns}, {"top.bin", kRuns}}));
  const auto no_key = Run({"extract", mixed, "-C", Path("no-key")});
  EXPECT_EQ(no_key.exit_code, 1);
  EXPECT_NE(no_key.err.find("EInvalidKey"), std::string::npos) << no_key.err;
}

// With MEMBER, -C extracts the members of that name into DIR under their
// stored names; the same checks apply to them (and only to them).
TEST_F(VskarcExtractFolder, OneMemberIntoAFolderUnderItsOwnName) {
  const std::string archive = Write("a.vsk", ArchiveBuilder()
                                                 .Stored("..\\elsewhere.txt", kText)
                                                 .Stored("Docs\\Readme.txt", kText)
                                                 .Rle("data\\runs.bin", kRuns)
                                                 .Stored("docs\\README.TXT", kRuns)
                                                 .Build());
  const auto one = Run({"extract", archive, "DATA/RUNS.BIN", "-C", Path("out")});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(Tree(Path("out")), (std::map<std::string, Bytes>{{"data/runs.bin", kRuns}}));

  const auto twins = Run({"extract", archive, "docs\\readme.txt", "-C", Path("twins")});
  EXPECT_EQ(twins.exit_code, 1);
  EXPECT_NE(twins.err.find("cannot extract \"docs\\README.TXT\""), std::string::npos) << twins.err;
  EXPECT_NE(twins.err.find("(\"Docs\\Readme.txt\")"), std::string::npos) << twins.err;
  EXPECT_FALSE(fs::exists(Path("twins")));

  const auto none = Run({"extract", archive, "missing", "-C", Path("none")});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no member \"missing\""), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(Path("none")));

  const struct {
    std::vector<std::string> args;
    const char* says;
  } usage_errors[] = {
      {{"extract", archive}, "wrong number of arguments"},
      {{"extract", archive, "a", "b", "-C", Path("x")}, "wrong number of arguments"},
      {{"extract", archive, "-C", Path("x"), "-o", Path("y")}, "-C and -o cannot be combined"},
  };
  for (const auto& c : usage_errors) {
    const auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// A damaged member after good ones: the files before it stay, the ones
// after it are not written, exit code 1. Its own file keeps what was
// expanded when it is new (as with -o), and an existing one is left alone.
TEST_F(VskarcExtractFolder, DamagedMemberLeavesTheFilesBeforeIt) {
  const Bytes damaged_archive =
      ArchiveBuilder()
          .Stored("a.txt", kText)
          .Rle("sub\\b.bin", kRuns)
          .Raw(MakeEntry(kMethodRLE, 5000, 1), "sub\\c.bin", EncodeRleForTest(kRuns))
          .Stored("d.txt", kText)
          .Build();
  const std::string archive = Write("bad.vsk", damaged_archive);
  const auto r = Run({"extract", archive, "-C", Path("out")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("vskarc: extracting \"sub\\c.bin\" failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vskarc: EBadChecksum: Bad checksum during expansion"), std::string::npos)
      << r.err;
  EXPECT_EQ(Tree(Path("out")), (std::map<std::string, Bytes>{
                                   {"a.txt", kText}, {"sub/b.bin", kRuns}, {"sub/c.bin", kRuns}}));

  fs::create_directories(Path("kept/sub"));
  Write("kept/sub/c.bin", ToBytes("previous contents"));
  const auto again = Run({"extract", archive, "-C", Path("kept")});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(
      Tree(Path("kept")),
      (std::map<std::string, Bytes>{
          {"a.txt", kText}, {"sub/b.bin", kRuns}, {"sub/c.bin", ToBytes("previous contents")}}));
  for (const std::string& name : Entries())
    EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

// Links in DIR are never written through, and the archive is never written
// over, even when a member bears its name; all of it is found before
// anything is written.
TEST_F(VskarcExtractFolder, WritesThroughNoLinkAndNeverOverTheArchive) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links are POSIX fixtures";
#else
  fs::create_directories(Path("outside"));
  fs::create_directories(Path("out"));
  Write("outside/victim.txt", ToBytes("keep me"));
  fs::create_symlink(Path("outside"), Path("out/docs"));
  fs::create_symlink(Path("outside/victim.txt"), Path("out/victim.txt"));
  const struct {
    const char* member;
    const char* says;
  } cases[] = {
      {"docs\\victim.txt", "is a symbolic link, which is not followed"},
      {"victim.txt", "is a symbolic link, which is not written through"},
  };
  for (const auto& c : cases) {
    const std::string archive =
        Write("a.vsk", ArchiveBuilder().Stored("first.txt", kText).Stored(c.member, kRuns).Build());
    const auto r = Run({"extract", archive, "-C", Path("out")});
    EXPECT_EQ(r.exit_code, 1) << c.member;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("out/first.txt"))) << c.member;
    EXPECT_EQ(ReadWholeFile(Path("outside/victim.txt")), ToBytes("keep me"));
  }

  const Bytes self = ArchiveBuilder().Stored("first.txt", kText).Stored("self.vsk", kRuns).Build();
  const std::string archive = Write("self.vsk", self);
  const auto r = Run({"extract", archive, "-C", dir_.path().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("is the archive itself"), std::string::npos) << r.err;
  EXPECT_EQ(ReadWholeFile(archive), self);
  EXPECT_FALSE(fs::exists(Path("first.txt")));
#endif
}

}  // namespace
}  // namespace vsk::test
