// The check that keeps member names inside the folder they are extracted to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vsk/member_names.hpp"

namespace vsk {
namespace {

using P = MemberNameProblem;

TEST(UnsafeMemberName, RefusesNamesThatEscapeOrAlias) {
  const struct {
    std::string name;
    MemberNameProblem problem;
  } cases[] = {
      {"", P::kEmpty},
      {"\\Windows\\evil.dll", P::kAbsolute},
      {"/etc/passwd", P::kAbsolute},
      {"\\\\server\\share\\x", P::kAbsolute},
      {"..", P::kDotPart},
      {"..\\..\\evil.dll", P::kDotPart},
      {"docs/../../evil", P::kDotPart},
      {"a\\.\\b", P::kDotPart},
      {"a\\\\b", P::kEmptyPart},
      {"a//b", P::kEmptyPart},
      {"docs\\", P::kEmptyPart},
      {"C:\\Windows\\x", P::kColon},
      {"C:x", P::kColon},
      {"readme.txt:hidden", P::kColon},
      {"file::$DATA", P::kColon},
      {std::string("a\0b", 3), P::kControlCharacter},
      {"a\nb", P::kControlCharacter},
      {"a\x1B[2Jb", P::kControlCharacter},
      {"del\x7F", P::kControlCharacter},
      {"what?", P::kReservedCharacter},
      {"a*b", P::kReservedCharacter},
      {"a|b", P::kReservedCharacter},
      {"<a>", P::kReservedCharacter},
      {"say\"hi\"", P::kReservedCharacter},
      {"readme.", P::kTrailingDotOrSpace},
      {"docs \\readme", P::kTrailingDotOrSpace},
      {"a\\...", P::kTrailingDotOrSpace},
      {"CON", P::kDeviceName},
      {"Con", P::kDeviceName},
      {"nul.txt", P::kDeviceName},
      {"docs\\aux.tar.gz", P::kDeviceName},
      {"prn\\x", P::kDeviceName},
      {"NUL .txt", P::kDeviceName},
      {"com1", P::kDeviceName},
      {"LPT9.log", P::kDeviceName},
      {"com0", P::kDeviceName},
      {"CONIN$", P::kDeviceName},
      {"conout$.x", P::kDeviceName},
      {"COM\xB9", P::kDeviceName},          // superscript one, Windows-1252
      {"lpt\xC2\xB2.txt", P::kDeviceName},  // superscript two, UTF-8
      // What Windows may have made the short (8.3) name of another file:
      // "UNINST~1.EXE" can open Uninstall.exe.
      {"UNINST~1.EXE", P::kShortName},
      {"docs\\PROGRA~1\\x.txt", P::kShortName},
      {"A~12", P::kShortName},
      {"readme~3.t", P::kShortName},
  };
  for (const auto& c : cases) {
    const auto problem = UnsafeMemberName(c.name);
    ASSERT_TRUE(problem.has_value()) << c.name;
    EXPECT_EQ(*problem, c.problem) << c.name;
    EXPECT_FALSE(DescribeMemberNameProblem(*problem).empty());
  }
}

TEST(UnsafeMemberName, AcceptsOrdinaryRelativeNames) {
  for (const std::string name :
       {"Installer\\Varnskell.exe", "docs/readme.txt", "a", ".hidden", "a..b", "...x",
        "CONSOLE.txt", "nullable", "com10", "LPT", "COMx", "auxiliary\\con_fig", " leading",
        "\xC3\xA9t\xC3\xA9\\caf\xC3\xA9", "\xE9t\xE9", "a\\b\\c\\d.e.f",
        // Not the shape of a short name: the part before the dot longer than
        // 8, an extension longer than 3, two dots, no digit after "~".
        "longfilename~1.txt", "file~1.text", "a~1.tar.gz", "backup~old", "x~"}) {
    EXPECT_EQ(UnsafeMemberName(name), std::nullopt) << name;
  }
}

TEST(FoldMemberName, FoldsWhatCaseInsensitiveFileSystemsJoin) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Docs/ReadMe.TXT", "docs\\readme.txt", true},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},  // ÉTÉ, été (UTF-8)
      {"\xC5\xA0KODA", "\xC5\xA1koda", true},            // Škoda
      {"\xCE\xA3\xCE\xA9", "\xCF\x82\xCF\x89", true},    // ΣΩ, final sigma ω
      {"\xD0\x9F\xD0\x81", "\xD0\xBF\xD1\x91", true},    // ПЁ, пё
      {"\xEF\xBC\xA1", "\xEF\xBD\x81", true},            // full-width A, a
      {"\xC9T\xC9", "\xE9t\xE9", true},                  // ÉTÉ, été (Windows-1252)
      {"\x8A", "\x9A", true},                            // Š, š (Windows-1252)
      {"\xD7\xDF", "\xF7\xFF", true},                    // Ч, Я / ч, я (Windows-1251)
      {"\xC3\x97", "\xC3\xB7", false},                   // ×, ÷ (UTF-8)
      // Pairs Windows' upper-case table joins beyond the plain ranges.
      {"F\xC4\xB1LE", "file", true},           // dotless ı is I
      {"ca\xC5\xBF", "CAS", true},             // long s is S
      {"\xC2\xB5", "\xCE\x9C", true},          // micro sign is Greek Mu
      {"\xCF\x91", "\xCE\x98", true},          // ϑ is Θ
      {"\xE1\xBA\xA0", "\xE1\xBA\xA1", true},  // Ạ, ạ (Vietnamese)
      {"\xD4\xB1", "\xD5\xA1", true},          // Ա, ա (Armenian)
      {"\xD4\x80", "\xD4\x81", true},          // Ԁ, ԁ (Cyrillic Supplement)
      {"\xD3\x81", "\xD3\x82", true},          // Ӂ, ӂ
      {"\xE2\x85\xA0", "\xE2\x85\xB0", true},  // Ⅰ, ⅰ (Roman numerals)
      {"\xE2\x92\xB6", "\xE2\x93\x90", true},  // Ⓐ, ⓐ
      {"\xE1\x82\xA0", "\xE2\xB4\x80", true},  // Ⴀ, ⴀ (Georgian)
      {"\xE2\xB0\x80", "\xE2\xB0\xB0", true},  // Ⰰ, ⰰ (Glagolitic)
      {"a", "b", false},
      {"a\\b", "ab", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldMemberName(c.a) == FoldMemberName(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(MemberNameSet, RefusesNamesThatWouldMeetOnACaseInsensitiveFileSystem) {
  const struct {
    std::vector<std::string> earlier;
    std::string name;
    MemberNameProblem problem;
    std::string earlier_named;
  } cases[] = {
      {{"Readme.txt"}, "README.TXT", P::kDuplicate, "Readme.txt"},
      {{"readme.txt"}, "readme.txt", P::kDuplicate, "readme.txt"},
      {{"docs\\a.txt"}, "DOCS/A.TXT", P::kDuplicate, "docs\\a.txt"},
      {{"x", "docs\\sub\\a.txt"}, "Docs\\SUB", P::kFolderOfEarlier, "docs\\sub\\a.txt"},
      {{"docs"}, "docs\\a.txt", P::kUnderEarlierFile, "docs"},
      {{"Docs"}, "docs\\sub\\a.txt", P::kUnderEarlierFile, "Docs"},
      {{"docs\\sub"}, "DOCS\\SUB\\a.txt", P::kUnderEarlierFile, "docs\\sub"},
  };
  for (const auto& c : cases) {
    MemberNameSet names;
    for (const auto& earlier : c.earlier)
      ASSERT_EQ(names.Add(earlier), std::nullopt) << earlier;
    const auto refusal = names.Add(c.name);
    ASSERT_TRUE(refusal.has_value()) << c.name;
    EXPECT_EQ(refusal->Problem, c.problem) << c.name;
    EXPECT_EQ(refusal->Earlier, c.earlier_named) << c.name;
  }
}

TEST(MemberNameSet, AcceptsSiblingsAndSharedFoldersAndRefusesUnsafeNamesAlone) {
  MemberNameSet names;
  for (const std::string name :
       {"docs\\a.txt", "docs\\b.txt", "Docs\\sub\\c.txt", "docs.txt", "docsx\\a.txt", "doc"}) {
    EXPECT_EQ(names.Add(name), std::nullopt) << name;
  }
  const auto unsafe = names.Add("..\\x");
  ASSERT_TRUE(unsafe.has_value());
  EXPECT_EQ(unsafe->Problem, P::kDotPart);
  EXPECT_TRUE(unsafe->Earlier.empty());
  // A refused name is not remembered.
  EXPECT_EQ(names.Add("x"), std::nullopt);
}

}  // namespace
}  // namespace vsk
