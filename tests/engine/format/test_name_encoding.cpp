// Member names are read as their archive declares: UTF-8, or the system code
// page of the machine reading them when the archive says nothing.
#include <gtest/gtest.h>

#include <string>

#include "vsk/archive_format.hpp"
#include "vsk/name_encoding.hpp"

namespace vsk {
namespace {

const std::string kUmlaut =
    "Handbuch-\xC3\x9C"
    "bersicht.txt";  // Ü
const std::string kJapanese = "docs\\\xE8\xAA\xAC\xE6\x98\x8E.txt";

TEST(NameEncoding, OnlyTheUtf8TagDeclaresUtf8) {
  ArchiveHeader header;
  EXPECT_EQ(NameEncodingOf(header), NameEncoding::kSystemCodePage);
  DeclareNameEncoding(header, NameEncoding::kUtf8);
  EXPECT_EQ(header.Reserved, kUtf8NamesTag);
  EXPECT_EQ(NameEncodingOf(header), NameEncoding::kUtf8);
  // Whatever another writer left in the field reads as the code page.
  for (const std::int32_t other : {1, -1, 0x38465456, 0x55544638}) {
    header.Reserved = other;
    EXPECT_EQ(NameEncodingOf(header), NameEncoding::kSystemCodePage) << other;
  }
  DeclareNameEncoding(header, NameEncoding::kSystemCodePage);
  EXPECT_EQ(header.Reserved, 0);
}

TEST(NameEncoding, Utf8NamesAreCheckedAndKept) {
  for (const std::string& name : {kUmlaut, kJapanese, std::string("plain\\name.txt")}) {
    EXPECT_EQ(MemberNameToUtf8(name, NameEncoding::kUtf8), name);
    EXPECT_EQ(MemberNameFromUtf8(name, NameEncoding::kUtf8), name);
  }
  // A byte of a code page, a cut sequence, an overlong "/", beyond U+10FFFF.
  for (const std::string bad : {"\xDC"
                                "bersicht.txt",
                                "a\xC3", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(MemberNameToUtf8(bad, NameEncoding::kUtf8)) << bad;
    EXPECT_FALSE(MemberNameFromUtf8(bad, NameEncoding::kUtf8)) << bad;
  }
}

#ifdef _WIN32
TEST(NameEncoding, WindowsReadsUtf8ExactlyAndCodePageNamesThroughTheAnsiCodePage) {
  EXPECT_EQ(MemberNameToWide(kUmlaut, NameEncoding::kUtf8), L"Handbuch-\u00DCbersicht.txt");
  EXPECT_EQ(MemberNameToWide(kJapanese, NameEncoding::kUtf8), L"docs\\\u8AAC\u660E.txt");
  EXPECT_FALSE(MemberNameToWide("\xDC", NameEncoding::kUtf8));
  // A code-page name is what the ANSI code page makes of the UTF-8 name.
  const auto stored = MemberNameFromUtf8(kUmlaut, NameEncoding::kSystemCodePage);
  if (stored) {
    EXPECT_EQ(MemberNameToWide(*stored, NameEncoding::kSystemCodePage),
              L"Handbuch-\u00DCbersicht.txt");
    EXPECT_EQ(MemberNameToUtf8(*stored, NameEncoding::kSystemCodePage), kUmlaut);
  }
  EXPECT_EQ(MemberNameToWide("Installer\\Varnskell.exe", NameEncoding::kSystemCodePage),
            L"Installer\\Varnskell.exe");
}
#else
TEST(NameEncoding, ElsewhereCodePageNamesAreTheFileSystemsBytes) {
  EXPECT_EQ(MemberNameToUtf8("\xDC"
                             "bersicht.txt",
                             NameEncoding::kSystemCodePage),
            "\xDC"
            "bersicht.txt");
  EXPECT_EQ(MemberNameFromUtf8(kUmlaut, NameEncoding::kSystemCodePage), kUmlaut);
}
#endif

}  // namespace
}  // namespace vsk
