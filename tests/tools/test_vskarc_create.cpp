// vskarc create, run as a user would run it: archives that the engine reads
// back member for member, the names it gives, keys, and failures that leave
// no archive behind (nor touch an existing one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "codec_helpers.hpp"
#include "pe_image.hpp"
#include "test_streams.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/memory_stream.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

// What the engine's member walk reports for one member: its name, method byte and key flag.
struct MemberSeen {
  std::string name;
  std::uint8_t method;
  std::int32_t key_flag;
};

struct ArchiveSeen {
  std::string method_id;
  std::vector<MemberSeen> members;
};

// Reads the archive header with the engine's component, then walks the members in archive order.
// The file is opened for shared reading.
ArchiveSeen ReadBack(const std::string& path) {
  TVSInstCompress component;
  TFileStream archive(path, TFileMode::OpenReadShared);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  ArchiveSeen seen{info.MethodId, {}};
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    seen.members.push_back({m.Name, m.Entry.Method, m.Entry.KeyFlag});
  });
  return seen;
}

std::vector<std::string> Names(const ArchiveSeen& seen) {
  std::vector<std::string> names;
  for (const auto& m : seen.members)
    names.push_back(m.name);
  return names;
}

// Extracts one member into memory, looked up by name. The key defaults to 0, and a keyed member
// expanded with the wrong key throws EInvalidKey.
Bytes Expand(const std::string& archive, const std::string& member, std::int32_t key = 0) {
  TVSInstCompress component;
  component.Key = key;
  TMemoryStream dest;
  component.ExpandFile(archive, dest, member);
  return dest.Memory();
}

Bytes Text(int lines) {
  Bytes out;
  for (int i = 0; i < lines; ++i) {
    const Bytes line = ToBytes("[section " + std::to_string(i % 17) + "] key=value\n");
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// kReadme is 400 lines, kRuns is 20000 bytes of one value, and kDeep is 3 lines.
const Bytes kReadme = Text(400);
const Bytes kRuns(20000, 0x94);
const Bytes kDeep = Text(3);

class VskarcCreate : public ::testing::Test {
 protected:
  // in/readme.txt, in/data/{empty, runs.bin, sub/deep.txt}
  void SetUp() override {
    // The directories come first, because Write creates files only.
    fs::create_directories(dir_.path() / "in" / "data" / "sub");
    dir_.Write("in/readme.txt", kReadme);
    dir_.Write("in/data/empty", {});
    dir_.Write("in/data/runs.bin", kRuns);
    dir_.Write("in/data/sub/deep.txt", kDeep);
  }
  // Runs vskarc in the temp directory, so relative paths resolve from there.
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  // Files in the test directory other than the captured output.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      // "in" is the source tree, and process.out and process.err hold each run's captured streams.
      if (name != "in" && name != "process.out" && name != "process.err") names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(VskarcCreate, DefaultMethodDirectoriesAndNamesRelativeToC) {
  // A directory argument brings in its files recursively, named from the -C directory with
  // backslashes: data first its files, then sub.
  const auto r = Run({"create", Path("a.zulk"), "-C", Path("in"), "readme.txt", "data"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const ArchiveSeen seen = ReadBack(Path("a.zulk"));
  EXPECT_EQ(seen.method_id, "LH5");
  EXPECT_EQ(Names(seen), (std::vector<std::string>{"readme.txt", "data\\empty", "data\\runs.bin",
                                                   "data\\sub\\deep.txt"}));
  EXPECT_EQ(Expand(Path("a.zulk"), "readme.txt"), kReadme);
  // Member lookup ignores case.
  EXPECT_EQ(Expand(Path("a.zulk"), "DATA\\RUNS.BIN"), kRuns);
  EXPECT_EQ(Expand(Path("a.zulk"), "data\\sub\\deep.txt"), kDeep);
  EXPECT_EQ(seen.members[0].method, kMethodLH5);
}

TEST_F(VskarcCreate, NamesAreTheArgumentsAsGivenWithBackslashes) {
  // The trailing slash on in/data/ leaves no empty component, and the members follow the order of
  // the arguments.
  const auto r =
      Run({"create", Path("a.zulk"), "-C", dir_.path().string(), "in/data/", "in/readme.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Names(ReadBack(Path("a.zulk"))),
            (std::vector<std::string>{"in\\data\\empty", "in\\data\\runs.bin",
                                      "in\\data\\sub\\deep.txt", "in\\readme.txt"}));
}

// The names a listing shows, from the column where names start.
std::vector<std::string> ListedNames(const std::string& listing) {
  // Each listing line shows its name from column 46 to the end of the line.
  constexpr std::size_t kNameColumn = 46;
  std::vector<std::string> names;
  // Starts on the line after the header that ends in "Name". The loop stops at the totals line or
  // at the last newline.
  std::size_t at = listing.find('\n', listing.find("Name\n")) + 1;
  for (std::size_t end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = listing.substr(at, end - at);
    if (line.find(" bytes stored, ") != std::string::npos) break;  // the totals
    names.push_back(line.substr(kNameColumn));
  }
  return names;
}

// A name that would lead an extraction elsewhere: from the root, onto a
// drive, or up through "..".
bool LeadsElsewhere(const std::string& name) {
  // An empty name, a name led by either slash, or a drive letter with a colon all count as leading
  // elsewhere.
  if (name.empty() || name.front() == '\\' || name.front() == '/') return true;
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
    return true;
  std::size_t from = 0;
  // Splits on both separators. An empty part (from a doubled or trailing separator), ".", or ".."
  // also counts as leading elsewhere.
  for (std::size_t end = 0; end != std::string::npos; from = end + 1) {
    end = name.find_first_of("\\/", from);
    const std::string part = name.substr(from, end == std::string::npos ? end : end - from);
    if (part.empty() || part == "." || part == "..") return true;
  }
  return false;
}

// Names are relative to -C (or the current folder): what would lead
// elsewhere is dropped with a note, once for each kind, as tar does.
TEST_F(VskarcCreate, LeadingRootsDrivesAndDotsAreDroppedFromNames) {
  const std::string in = Path("in");
  const std::string readme = Path("in/readme.txt");
  // What is dropped from it: the drive on Windows, the root elsewhere.
  const fs::path readme_path(readme);
  const std::string root = readme_path.has_root_name() ? readme_path.root_name().string()
                                                       : readme_path.root_directory().string();
  // The absolute path without its root, written with backslashes: the name an absolute FILE
  // argument is stored under.
  std::string readme_name = fs::path(readme).relative_path().string();
  std::replace(readme_name.begin(), readme_name.end(), '/', '\\');
  // Each kind of note is printed once per run, however many names it touched.
  const std::string dot_note = "vskarc: removing '.' components from member names\n";
#ifndef _WIN32
  // A folder named like a drive, and a file whose name starts with "\".
  fs::create_directories(Path("odd/C:"));
  // A POSIX folder literally named "C:" and files whose names begin with "C:" and "\", to show
  // each leading part is dropped.
  dir_.Write("odd/C:/drive.txt", kDeep);
  dir_.Write("odd/C:drive.txt", kDeep);
  dir_.Write("odd/\\root.txt", kDeep);
#endif
  const struct {
    std::string directory;
    std::vector<std::string> files;
    std::vector<std::string> names;
    std::string notes;
  } cases[] = {
      {in,
       {"./readme.txt", "data/./sub/.", "./data/sub/deep.txt"},
       {"readme.txt", "data\\sub\\deep.txt", "data\\sub\\deep.txt"},
       dot_note},
      {Path("in/data"), {"."}, {"empty", "runs.bin", "sub\\deep.txt"}, dot_note},
      {in, {"data//sub//deep.txt"}, {"data\\sub\\deep.txt"}, ""},
      {in,
       {readme, readme},
       {readme_name, readme_name},
       "vskarc: removing leading '" + root + "' from member names\n"},
#ifndef _WIN32
      {Path("odd"),
       {"C:/drive.txt", "C:drive.txt", "\\root.txt",
        "//" + fs::path(readme).relative_path().string(), "./C:/drive.txt"},
       {"drive.txt", "drive.txt", "root.txt", readme_name, "drive.txt"},
       "vskarc: removing leading 'C:' from member names\n"
       "vskarc: removing leading '\\' from member names\n" +
           dot_note},
#endif
  };
  // Each case rewrites a.zulk, then checks the listed names and that none of them would lead
  // elsewhere.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"create", Path("a.zulk"), "-C", c.directory};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << c.files[0] << r.err;
    // stderr must hold exactly the expected notes, so two absolute paths still give one note.
    EXPECT_EQ(r.err, c.notes) << c.files[0];
    const auto list = Run({"list", Path("a.zulk")});
    EXPECT_EQ(ListedNames(list.out), c.names) << list.out;
    for (const std::string& name : ListedNames(list.out))
      EXPECT_FALSE(LeadsElsewhere(name)) << name;
  }
}

// A ".." anywhere in a name is refused before the archive is started: a
// FILE argument, or a file found in a folder whose name holds "\" (a
// plain character to POSIX, a separator to Windows).
TEST_F(VskarcCreate, NamesThatLeadUpAreRefused) {
  const std::string in = Path("in");
  std::vector<std::vector<std::string>> cases = {
      {"../in/readme.txt"}, {"data/../readme.txt"}, {"data/sub/.."}, {"readme.txt", "data\\.."}};
#ifndef _WIN32
  // On POSIX, this is one file inside data whose name holds backslashes. As a member name, it
  // would climb two levels.
  dir_.Write("in/data/..\\..\\evil.txt", kDeep);
  // Both "data" and "." walk into that file, so they must be refused as well.
  cases.push_back({"data"});
  cases.push_back({"."});
#endif
  for (const auto& files : cases) {
    std::vector<std::string> args = {"create", Path("a.zulk"), "-C", in};
    args.insert(args.end(), files.begin(), files.end());
    const auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << files.back();
    EXPECT_NE(r.err.find("holds a '..' component"), std::string::npos) << r.err;
    // The refusal comes before any archive or temporary file is created.
    EXPECT_TRUE(Leftovers().empty()) << files.back();
  }
}

TEST_F(VskarcCreate, EveryMethodAndItsArchiveId) {
  const struct {
    const char* option;
    const char* id;
    std::uint8_t method;
  } cases[] = {{"stored", "NON", kMethodStored},
               {"rle", "RLE", kMethodRLE},
               {"lzh", "LZH", kMethodLZH1},
               {"lh5", "LH5", kMethodLH5}};
  for (const auto& c : cases) {
    const std::string archive = Path(std::string(c.option) + ".zulk");
    const auto r = Run({"create", archive, "--method", c.option, "-C", Path("in"), "data"});
    ASSERT_EQ(r.exit_code, 0) << c.option << r.err;
    const ArchiveSeen seen = ReadBack(archive);
    EXPECT_EQ(seen.method_id, c.id);
    // Index 1 is data\runs.bin, since the members run empty, runs.bin, sub\deep.txt.
    EXPECT_EQ(seen.members[1].method, c.method) << c.option;  // the runs compress with any
    EXPECT_EQ(Expand(archive, "data\\runs.bin"), kRuns) << c.option;
    EXPECT_EQ(Expand(archive, "data\\sub\\deep.txt"), kDeep) << c.option;
  }
}

// An i386 PE image: what create takes for an executable.
Bytes FakeExecutable() {
  // A MinimalPeImage around 300 lines of text.
  return MinimalPeImage(Text(300));
}

TEST_F(VskarcCreate, LzmaArchivesOrderMembersByKindAndReadBackWithEveryCommand) {
  fs::create_directories(dir_.path() / "in" / "Installer");
  dir_.Write("in/Installer/Varnskell.exe", FakeExecutable());
  dir_.Write("in/data/tool.dll", FakeExecutable());
  const std::string archive = Path("lzma.zulk");
  const auto r = Run(
      {"create", archive, "--method", "lzma", "-C", Path("in"), "readme.txt", "data", "Installer"});
#ifdef _WIN32
  // The Windows tools read LZMA members but cannot write them.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("cannot create LZMA members"), std::string::npos) << r.err;
  EXPECT_TRUE(Leftovers().empty());
#else
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("(method lzma, solid)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Peak memory: "), std::string::npos) << r.out;
  const ArchiveSeen seen = ReadBack(archive);
  // The launcher's archive id; executables first, then the rest, each kind
  // by extension, then file name; the launcher's member keeps LH5.
  EXPECT_EQ(seen.method_id, "LH5");
  EXPECT_EQ(Names(seen),
            (std::vector<std::string>{"data\\tool.dll", "Installer\\Varnskell.exe", "data\\empty",
                                      "data\\runs.bin", "data\\sub\\deep.txt", "readme.txt"}));
  // Index 1 is Installer\Varnskell.exe, which keeps LH5. Index 3 is data\runs.bin, which LZMA
  // stores under the custom method byte.
  EXPECT_EQ(seen.members[1].method, kMethodLH5);
  EXPECT_EQ(seen.members[3].method, kMethodCustom);

  const auto list = Run({"list", archive});
  EXPECT_NE(list.out.find("LZ2x86"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("LZ2 "), std::string::npos) << list.out;
  const auto test = Run({"test", archive});
  EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("6 members tested, 0 failed"), std::string::npos) << test.out;
  const auto extract = Run({"extract", archive, "data/sub/deep.txt", "-o", Path("deep.out")});
  ASSERT_EQ(extract.exit_code, 0) << extract.err;
  EXPECT_EQ(ReadWholeFile(Path("deep.out")), kDeep);

  // A damaged member fails, the members after it in its stream cannot be
  // reached, the other stream passes; the report keeps archive order.
  Bytes damaged = ReadWholeFile(archive);
  const std::string runs_name = "data\\runs.bin";
  const auto name_at =
      std::search(damaged.begin(), damaged.end(), runs_name.begin(), runs_name.end());
  ASSERT_NE(name_at, damaged.end());
  *(name_at + static_cast<std::ptrdiff_t>(runs_name.size()) + 40) ^= 0x55;
  dir_.Write("damaged.zulk", damaged);
  const auto failing = Run({"test", Path("damaged.zulk")});
  EXPECT_EQ(failing.exit_code, 1);
  // tool.dll, Varnskell.exe and empty come before the damage and pass. runs.bin fails, and the two
  // members behind it in its stream fail too: 3 failures.
  EXPECT_NE(failing.out.find("OK      data\\tool.dll\n"
                             "OK      Installer\\Varnskell.exe\n"
                             "OK      data\\empty\n"
                             "FAILED  data\\runs.bin: "),
            std::string::npos)
      << failing.out;
  EXPECT_NE(failing.out.find("FAILED  readme.txt: ELzmaStreamBroken"), std::string::npos)
      << failing.out;
  EXPECT_NE(failing.out.find("6 members tested, 3 failed"), std::string::npos) << failing.out;

  // Non-solid LZMA at level 1 must still produce an archive that passes test.
  const auto alone = Run({"create", Path("alone.zulk"), "-m", "lzma", "--no-solid", "--level=1",
                          "-C", Path("in"), "readme.txt", "data"});
  ASSERT_EQ(alone.exit_code, 0) << alone.err;
  EXPECT_NE(alone.out.find("(method lzma)"), std::string::npos) << alone.out;
  EXPECT_EQ(Run({"test", Path("alone.zulk")}).exit_code, 0);
#endif
}

TEST_F(VskarcCreate, KeyScramblesTheCompressedMembers) {
  // 0x1234ABCD is 305441741 in decimal, the spelling the test command is given below.
  constexpr std::int32_t kKey = 0x1234ABCD;
  const auto r = Run({"create", Path("k.zulk"), "--method=lzh", "--key", "0x1234ABCD", "-C",
                      Path("in"), "readme.txt", "data"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const ArchiveSeen seen = ReadBack(Path("k.zulk"));
  // A keyed member's flag reads 2.
  EXPECT_EQ(seen.members[0].key_flag, 2);
  EXPECT_EQ(Expand(Path("k.zulk"), "readme.txt", kKey), kReadme);
  EXPECT_THROW(Expand(Path("k.zulk"), "readme.txt"), EInvalidKey);
  EXPECT_EQ(Run({"test", Path("k.zulk"), "--key", "305441741"}).exit_code, 0);
  EXPECT_EQ(Run({"test", Path("k.zulk")}).exit_code, 1);

  // Stored members cannot be scrambled: said, not hidden.
  const auto stored =
      Run({"create", Path("s.zulk"), "--method", "stored", "--key", "5", "-C", Path("in"), "data"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_NE(stored.err.find("2 members are stored uncompressed, in the clear"), std::string::npos)
      << stored.err;
  EXPECT_EQ(Expand(Path("s.zulk"), "data\\runs.bin"), kRuns);
}

TEST_F(VskarcCreate, ReplacesAnExistingArchive) {
  // The second create replaces the archive of the first and leaves no other file behind.
  ASSERT_EQ(Run({"create", Path("a.zulk"), "-C", Path("in"), "data"}).exit_code, 0);
  ASSERT_EQ(Run({"create", Path("a.zulk"), "-C", Path("in"), "readme.txt"}).exit_code, 0);
  EXPECT_EQ(Names(ReadBack(Path("a.zulk"))), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"a.zulk"});
}

TEST_F(VskarcCreate, AnArchiveInsideTheTreeIsNotPackedIntoItself) {
  const std::string inside = Path("in/data/self.zulk");
  // The first run creates in/data/self.zulk. The second run finds it while walking data and skips
  // it with a note.
  ASSERT_EQ(Run({"create", inside, "-C", Path("in"), "data"}).exit_code, 0);
  const auto again = Run({"create", inside, "-C", Path("in"), "data"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(again.err.find("data\\self.zulk is the archive itself"), std::string::npos)
      << again.err;
  EXPECT_EQ(Names(ReadBack(inside)),
            (std::vector<std::string>{"data\\empty", "data\\runs.bin", "data\\sub\\deep.txt"}));
}

// The archive being written is never one of the FILE arguments, under its
// own name, relative to -C, through a hard link or a symbolic link: that
// file would be replaced by an archive of everything else.
TEST_F(VskarcCreate, TheArchiveIsNeverOneOfTheFilesToPack) {
  const std::string readme = Path("in/readme.txt");
  const struct {
    std::string archive;
    std::vector<std::string> files;
  } cases[] = {
      {readme, {readme}},
      {readme, {"-C", Path("in"), "data", "readme.txt"}},
      {Path("hard.zulk"), {"-C", Path("in"), "readme.txt"}},
#ifndef _WIN32
      {Path("soft.zulk"), {"-C", Path("in"), "readme.txt"}},
#endif
  };
  // The links are made after the cases are set up; the cases hold only their paths.
  fs::create_hard_link(readme, Path("hard.zulk"));
#ifndef _WIN32
  fs::create_symlink(readme, Path("soft.zulk"));
#endif
  for (const auto& c : cases) {
    std::vector<std::string> args = {"create", c.archive};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << c.archive;
    EXPECT_NE(r.err.find("vskarc: the archive " + c.archive + " is one of the files to pack"),
              std::string::npos)
        << r.err;
    // The archive path still reads as the readme, so neither the readme nor the archive path was
    // replaced.
    EXPECT_EQ(ReadWholeFile(readme), kReadme) << c.archive;
    EXPECT_EQ(ReadWholeFile(c.archive), kReadme) << c.archive;
  }
  // The symbolic link must still be a link, not a regular file put in its place.
  EXPECT_TRUE(fs::is_symlink(Path("soft.zulk")) || !fs::exists(Path("soft.zulk")));
  // No file with ".partial" in its name remains anywhere in the tree.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

TEST_F(VskarcCreate, FailuresLeaveNoArchiveAndAnExistingOneUntouched) {
  const Bytes existing = ToBytes("an archive from before");
  const std::string in = Path("in");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{"-C", in, "readme.txt", "missing.txt"}, 1, "vskarc: cannot read missing.txt"},
      {{"-C", in, "readme.txt", "--method", "zip"},
       2,
       "--method takes stored, rle, lzh, lh5 or lzma"},
      // Custom members need the caller's own compressor.
      {{"-C", in, "readme.txt", "--method", "custom"}, 2, "not 'custom'"},
      {{"-C", in, "readme.txt", "--key", "0x100000000"}, 2, "--key needs a signed 32-bit"},
      {{"-C", in, "readme.txt", "--level", "0"}, 2, "--level takes 1 to 9, not '0'"},
      {{"-C", in, "readme.txt", "--level=10"}, 2, "--level takes 1 to 9, not '10'"},
      {{"-C", in, "readme.txt", "--level", "fast"}, 2, "--level takes 1 to 9, not 'fast'"},
      {{"-C", in, "readme.txt", "-m", "lzh", "--level", "9"},
       2,
       "--level applies only to lh5 and lzma, the methods with levels (not lzh)"},
      {{"-C", in, "readme.txt", "-m", "stored", "--level", "1"}, 2, "only to lh5"},
      {{"-C", in, "readme.txt", "--no-solid"}, 2, "--no-solid applies only to lzma"},
      {{"-C", in, "readme.txt", "-m", "lzma", "--level", "10"}, 2, "--level takes 1 to 9"},
      {{"-C", in, "readme.txt", "-j", "0"}, 2, "--jobs takes 1 to 256, not '0'"},
      {{"-C", in, "readme.txt", "-j", "-2"}, 2, "--jobs takes 1 to 256, not '-2'"},
      {{"-C", in, "readme.txt", "--jobs=many"}, 2, "--jobs takes 1 to 256, not 'many'"},
      {{"-C", in, "readme.txt", "-j257"}, 2, "--jobs takes 1 to 256, not '257'"},
      {{}, 2, "create needs ARCHIVE and at least one FILE"},
  };
  // Each case runs twice: once with no archive, and once with an existing archive whose bytes must
  // survive.
  for (const bool archive_exists : {false, true}) {
    for (const auto& c : cases) {
      if (archive_exists) dir_.Write("a.zulk", existing);
      std::vector<std::string> args = {"create", Path("a.zulk")};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const auto r = Run(args);
      EXPECT_EQ(r.exit_code, c.exit_code) << c.says;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      if (archive_exists) {
        EXPECT_EQ(ReadWholeFile(Path("a.zulk")), existing) << c.says;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{"a.zulk"}) << c.says;
      } else {
        EXPECT_TRUE(Leftovers().empty()) << c.says;
      }
      // Clears a.zulk for the next case. The error code keeps a missing file from throwing.
      std::error_code ignored;
      fs::remove(Path("a.zulk"), ignored);
    }
  }
}

// Compressed on any number of threads, the archive is the same byte for
// byte: members in order, a member of several 1 MiB LH5 segments, an empty
// one and one that compression cannot shrink (stored).
TEST_F(VskarcCreate, JobsNeverChangeTheArchive) {
  fs::create_directory(Path("many"));
  const Bytes large = Text(50000);  // 1.1 MiB
  dir_.Write("many/a-large.txt", large);
  dir_.Write("many/b-empty", {});
  // Random bytes do not compress, so that member ends up stored.
  dir_.Write("many/c-noise", RandomBytes(70000, 3));
  dir_.Write("many/d-runs.bin", kRuns);
  for (const char* method : {"stored", "rle", "lzh", "lh5"}) {
    Bytes first;
    for (const char* jobs : {"1", "2", "3", "8"}) {
      const auto r = Run(
          {"create", Path("j.zulk"), "-m", method, "-j", jobs, "-C", dir_.path().string(), "many"});
      ASSERT_EQ(r.exit_code, 0) << method << " -j " << jobs << ": " << r.err;
      const Bytes archive = ReadWholeFile(Path("j.zulk"));
      // The first job count's archive is tested. Every later count must give the same bytes.
      if (first.empty()) {
        first = archive;
        EXPECT_EQ(Run({"test", Path("j.zulk")}).exit_code, 0) << method;
      } else {
        EXPECT_EQ(archive, first) << method << " -j " << jobs;
      }
    }
  }
  // Checks that the large file does span more than one 1 MiB segment.
  ASSERT_GT(large.size(), std::size_t{1} << 20);
  EXPECT_EQ(Expand(Path("j.zulk"), "many\\a-large.txt"), large);
}

TEST_F(VskarcCreate, EveryLevelRoundTrips) {
  const Bytes text = Text(6000);
  dir_.Write("text.txt", text);
  for (int level = 1; level <= 9; ++level) {
    const std::string archive = Path("l" + std::to_string(level) + ".zulk");
    // No -C and no method: the default LH5 at every level, on two jobs.
    const auto r =
        Run({"create", archive, "--level", std::to_string(level), "-j", "2", Path("text.txt")});
    ASSERT_EQ(r.exit_code, 0) << level << r.err;
    EXPECT_EQ(Run({"test", archive}).exit_code, 0) << level;
    EXPECT_EQ(ReadBack(archive).members[0].method, kMethodLH5) << level;
  }
}

#ifdef __linux__
// A failure on a compressing thread (here: a file that holds fewer bytes
// than its size says, read on a worker for LZH1) fails the run cleanly.
TEST_F(VskarcCreate, AFailureWhileCompressingLeavesNoArchive) {
  const std::string lying = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code error;
  // Skips when the file is absent or reports size 0, since then it cannot shrink while being read.
  if (fs::file_size(lying, error) == 0 || error) GTEST_SKIP() << "no " << lying;
  const Bytes existing = ToBytes("an archive from before");
  dir_.Write("a.zulk", existing);
  for (const char* method : {"lzh", "lh5"}) {
    const auto r =
        Run({"create", Path("a.zulk"), "-m", method, "-j", "2", Path("in"), lying, Path("in")});
    EXPECT_EQ(r.exit_code, 1) << method;
    EXPECT_NE(r.err.find("vskarc: EMemberChanged: " + lying + " shrank while being packed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ReadWholeFile(Path("a.zulk")), existing);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{"a.zulk"});
  }
}
#endif

TEST_F(VskarcCreate, AFailureAfterWritingLeavesNothingHalfWritten) {
  // The complete archive cannot take the place of a directory.
  fs::create_directory(Path("taken"));
  // The archive path is a directory, so the finished archive cannot be moved there.
  const auto r = Run({"create", Path("taken"), "-C", Path("in"), "data"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("vskarc: "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Path("taken")));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"taken"});
}

TEST_F(VskarcCreate, RefusesWhatTheFormatCannotHold) {
  // Two sparse files of 1.1 GiB: more than a signed 32-bit total.
  fs::create_directory(Path("big"));
  for (const char* name : {"big/1", "big/2"}) {
    dir_.Write(name, {});
    // Sparse files of 1100 MiB each, so 2200 MiB in all, past 2147483647.
    fs::resize_file(Path(name), std::uintmax_t{1100} << 20);
  }
  const auto total = Run({"create", Path("a.zulk"), Path("big")});
  EXPECT_EQ(total.exit_code, 1);
  EXPECT_NE(total.err.find("add up to more than 2147483647 bytes"), std::string::npos) << total.err;
  fs::remove_all(Path("big"));
#ifndef _WIN32
  // A name of 32768 bytes, refused before the disk is touched: a path that
  // long cannot even be opened (Windows command lines are shorter than that).
  std::string name;
  // 16379 copies of "a/" make 32758 bytes; with "readme.txt", the name is 32768 bytes.
  for (int i = 0; i < 16379; ++i)
    name += "a/";
  name += "readme.txt";
  const auto long_name = Run({"create", Path("a.zulk"), "-C", Path("in"), name});
  EXPECT_EQ(long_name.exit_code, 1);
  EXPECT_NE(long_name.err.find("member name longer than 32767 bytes"), std::string::npos)
      << long_name.err;
#endif
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(VskarcCreate, ProgressBarOnlyWhenAsked) {
  const auto shown = Run({"create", Path("a.zulk"), "--progress", "-C", Path("in"), "data"});
  ASSERT_EQ(shown.exit_code, 0);
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  const auto hidden = Run({"create", Path("b.zulk"), "--no-progress", "-C", Path("in"), "data"});
  ASSERT_EQ(hidden.exit_code, 0);
  EXPECT_EQ(hidden.err.find('%'), std::string::npos) << hidden.err;
}

std::string Utf8Of(const fs::path& path) {
  // Copies the UTF-8 bytes of the path into a std::string.
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

fs::path PathOf(const std::string& utf8) {
  // Rebuilds a path from UTF-8 bytes, so non-ASCII names survive on Windows.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Paths travel as UTF-8 and reach Windows as UTF-16: folders named in
// Cyrillic and CJK work. Member names are stored as UTF-8 on every host, and
// the archive says so, so Linux and Windows make the same archive.
TEST_F(VskarcCreate, PathsOutsideTheCodePageWork) {
  const fs::path folder =
      dir_.path() / u8"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5";
  fs::create_directories(folder / "in");
  const std::vector<std::string> members = {Utf8Of(u8"caf\u00e9.txt"),
                                            Utf8Of(u8"\u8aac\u660e \u0444\u0430\u0439\u043b.txt")};
  for (const std::string& member : members) {
    // The files are written through TFileStream with UTF-8 paths, the same way vskarc opens them.
    TFileStream file(Utf8Of(folder / "in" / PathOf(member)), TFileMode::Create);
    file.WriteBuffer(kDeep.data(), static_cast<std::int32_t>(kDeep.size()));
  }
  const std::string archive = Utf8Of(folder / u8"\u0430\u0440\u0445\u0438\u0432.zulk");
  const auto created =
      Run({"create", archive, "-C", Utf8Of(folder / "in"), members[0], members[1]});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  // The names are stored as the UTF-8 bytes they were given.
  EXPECT_EQ(Names(ReadBack(archive)), members);

  const auto listed = Run({"list", archive});
  EXPECT_NE(listed.out.find(members[1]), std::string::npos) << listed.out;
  const std::string out = Utf8Of(folder / u8"\u8f93\u51fa.txt");
  const auto extracted = Run({"extract", archive, members[1], "-o", out});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  EXPECT_EQ(ReadWholeFile(folder / u8"\u8f93\u51fa.txt"), kDeep);
}

#ifndef _WIN32
// A Linux file name may hold any bytes; one that is not UTF-8 cannot be a
// member of an archive that says its names are UTF-8.
TEST_F(VskarcCreate, FileNamesThatAreNotUtf8AreRefused) {
  // The name holds a lone byte above 0x7F followed by ASCII, which is not valid UTF-8.
  const fs::path latin1 = dir_.path() / "in" /
                          "\xDC"
                          "bersicht.txt";
  fs::copy_file(dir_.path() / "in" / "readme.txt", latin1);
  const auto r = Run({"create", Path("a.zulk"), "-C", Path("in"), latin1.filename().string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("is not UTF-8 text"), std::string::npos) << r.err;
  // The refusal leaves no archive.
  EXPECT_FALSE(fs::exists(dir_.path() / "a.zulk"));
}
#endif

}  // namespace
}  // namespace vsk::test
