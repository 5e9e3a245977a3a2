// The wizard's parts that need no window, under Wine: the language tables,
// the choice of a language, sizes as shown, which folders the folder page
// refuses, and how components tick together.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "strings.hpp"
#include "wizard_rules.hpp"

namespace vsk::installer {
namespace {

// The texts of a raw table, decoded strictly (invalid UTF-8 fails).
std::vector<std::wstring> Decode(std::string_view table) {
  // Each NUL ends one text, so a table that ends with a NUL yields no empty text after it; a last
  // piece without a NUL is still taken, and the loop stops there.
  std::vector<std::wstring> texts;
  std::size_t start = 0;
  while (start < table.size()) {
    const std::size_t end = table.find('\0', start);
    const std::string_view utf8 = table.substr(start, end - start);
    // UTF-8 never gives more UTF-16 units than it has bytes, so a buffer as long as the byte count
    // is always big enough.
    std::wstring text(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), text.data(),
                                           static_cast<int>(text.size()));
    // On invalid UTF-8, and on an empty piece, the call returns 0, so the text stays empty and the
    // test's non-empty check reports it.
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    texts.push_back(text);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return texts;
}

// What a text needs to say the same in every language: its placeholders
// ("%1"...) and how many access keys it marks.
std::wstring Skeleton(const std::wstring& text) {
  std::wstring placeholders;
  int keys = 0;
  // The last character is never looked at, so a trailing '&' isn't counted and a trailing '%'
  // starts no placeholder; "&Next %2 of %1" gives "12/1".
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'9') placeholders += text[i + 1];
    if (text[i] == L'&') ++keys;
  }
  // Sorting lets a language put the placeholders in another order and still match.
  std::sort(placeholders.begin(), placeholders.end());
  return placeholders + L"/" + std::to_wstring(keys);
}

TEST(WizardLanguages, EveryTableHasEveryTextWithTheSamePlaceholdersAndAccessKeys) {
  const auto tags = LanguageTags();
  ASSERT_EQ(tags.size(), 10u);
  // Table 0 is the reference every other table is compared with, and it is the one Strings(0) uses
  // as English.
  const std::vector<std::wstring> english = Decode(RawTable(0));
  ASSERT_EQ(english.size(), kTextCount);
  for (std::size_t language = 0; language < tags.size(); ++language) {
    SCOPED_TRACE(std::wstring(tags[language]));
    const std::vector<std::wstring> texts = Decode(RawTable(language));
    ASSERT_EQ(texts.size(), kTextCount);
    // Decode also accepts a last text without its NUL, so this separately checks that each table
    // ends with one.
    ASSERT_TRUE(RawTable(language).ends_with('\0'));
    for (std::size_t i = 0; i < kTextCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(texts[i].empty());
      EXPECT_EQ(Skeleton(texts[i]), Skeleton(english[i])) << texts[i];
    }
  }
}

TEST(WizardLanguages, ATagChoosesByItsPrimaryPartAndAnUnknownOneFallsBackToTheUsers) {
  const auto tags = LanguageTags();
  // An absent tag gives tags.size(), which no valid result equals, so the case fails rather than
  // indexing out of range.
  const auto index_of = [&](std::wstring_view tag) {
    return static_cast<std::size_t>(std::find(tags.begin(), tags.end(), tag) - tags.begin());
  };
  const struct {
    const wchar_t* tag;
    const wchar_t* chosen;
  } cases[] = {{L"de", L"de"},       {L"DE-at", L"de"}, {L"pt-BR", L"pt-BR"}, {L"pt_PT", L"pt-BR"},
               {L"zh-TW", L"zh-CN"}, {L"ja", L"ja"},    {L"ko-KR", L"ko"},    {L"en-GB", L"en"}};
  // The primary part is matched regardless of case and with '_' as a separator, and a missing
  // region falls to the one region the tables have ("pt_PT" to pt-BR).
  for (const auto& c : cases)
    EXPECT_EQ(ChooseLanguage(c.tag), index_of(c.chosen)) << c.tag;
  EXPECT_EQ(ChooseLanguage(L"xx"), ChooseLanguage(L""));
  // A leading separator leaves an empty primary part, which is handled like an empty tag.
  EXPECT_EQ(ChooseLanguage(L"-de"), ChooseLanguage(L""));
}

TEST(WizardLanguages, FormatsArgumentsAndSizesRoundedUp) {
  const Strings english(0);
  EXPECT_EQ(english.Format(Text::kFolderSpace, {L"2 MB", L"1 MB"}),
            L"There is not enough space on the drive: 2 MB required, 1 MB available.");
  // With no arguments, the placeholders stay as written.
  EXPECT_EQ(english.Format(Text::kWelcomeTitle, {}), L"Welcome to the %1 Setup Wizard");
  const struct {
    std::uint64_t bytes;
    const wchar_t* shown;
  } sizes[] = {{0, L"0 KB"},
               {1, L"1 KB"},
               {1025, L"2 KB"},
               {1023 * 1024, L"1023 KB"},
               {1024 * 1024, L"1.0 MB"},
               {1024 * 1024 + 1, L"1.1 MB"},
               {1536 * 1024, L"1.5 MB"},
               {3ull << 30, L"3.0 GB"}};
  // Below 1 MiB sizes are whole KB rounded up (1025 bytes gives 2 KB); from 1 MiB on, one decimal
  // rounded up (1048577 bytes gives 1.1 MB).
  for (const auto& size : sizes)
    EXPECT_EQ(english.Size(size.bytes), size.shown) << size.bytes;
  EXPECT_EQ(Strings(ChooseLanguage(L"fr")).Size(1024 * 1024), L"1.0 Mo");
}

TEST(WizardFolder, RefusesNamesThatCannotBeAnInstallFolder) {
  const struct {
    const wchar_t* folder;
    std::optional<Text> refusal;
    const wchar_t* argument;
  } cases[] = {
      {L"C:\\Program Files\\Hello", std::nullopt, L""},
      {L"c:\\Hello\\", std::nullopt, L""},
      {L"\\\\server\\share\\Hello", std::nullopt, L""},
      {L"C:\\COM10\\LPT0", std::nullopt, L""},
      {L"Hello", Text::kFolderNotAbsolute, L""},
      {L"C:Hello", Text::kFolderNotAbsolute, L""},
      {L"\\Hello", Text::kFolderNotAbsolute, L""},
      {L"\\\\server", Text::kFolderNotAbsolute, L""},
      {L"", Text::kFolderNotAbsolute, L""},
      {L"C:\\a<b", Text::kFolderInvalid, L""},
      {L"C:\\a\\..\\b", Text::kFolderInvalid, L""},
      {L"C:\\a\\\\b", Text::kFolderInvalid, L""},
      {L"C:\\Hello.", Text::kFolderInvalid, L""},
      {L"C:\\a:b", Text::kFolderInvalid, L""},
      {L"C:\\con", Text::kFolderDevice, L"con"},
      {L"C:\\x\\LPT1.txt", Text::kFolderDevice, L"LPT1.txt"},
      {L"C:\\Nul \\x", Text::kFolderDevice, L"Nul "},
  };
  // COM10 and LPT0 are not device names, while "Nul " with a trailing space still is; the argument
  // is the component that was refused.
  for (const auto& c : cases) {
    const auto refusal = FolderNameProblem(c.folder);
    // This stops at the first mismatch, so the lines after it only read a refusal that exists.
    ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.folder;
    if (!refusal) continue;
    EXPECT_EQ(refusal->text, *c.refusal) << c.folder;
    EXPECT_EQ(refusal->argument, c.argument) << c.folder;
  }
}

TEST(WizardFolder, RefusesAFileOnTheWayAMissingDriveAndTooLittleSpace) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / "vsk wizard folder";
  // Clears what an earlier run left behind, so the new folder below really doesn't exist yet.
  fs::remove_all(base);
  fs::create_directories(base);
  const fs::path file = base / "a file";
  // Makes an empty file and closes its handle at once; only its presence on the path matters.
  CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  std::uint64_t available = 0;

  // A folder that doesn't exist under an existing one is accepted, and the free space is still
  // filled in.
  EXPECT_FALSE(FolderProblem((base / "new" / "Hello").wstring(), 1, available));
  EXPECT_GT(available, 0u);

  const auto in_file = FolderProblem((file / "Hello").wstring(), 0, available);
  ASSERT_TRUE(in_file);
  EXPECT_EQ(in_file->text, Text::kFolderIsFile);
  EXPECT_EQ(in_file->argument, file.wstring());

  // No drive has UINT64_MAX bytes free, so the space check always refuses this.
  const auto too_big = FolderProblem(base.wstring(), UINT64_MAX, available);
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->text, Text::kFolderSpace);

  const DWORD drives = GetLogicalDrives();
  wchar_t missing = 0;
  // Searches from Z down to D for a letter with no drive; bit 0 is A, so Z is bit 25.
  for (wchar_t letter = L'Z'; letter >= L'D' && missing == 0; --letter)
    if ((drives & (1u << (letter - L'A'))) == 0) missing = letter;
  // With every letter from D to Z in use, no missing drive can be tested and the test fails here.
  ASSERT_NE(missing, 0);
  const auto no_drive = FolderProblem(std::wstring(1, missing) + L":\\Hello", 0, available);
  ASSERT_TRUE(no_drive);
  EXPECT_EQ(no_drive->text, Text::kFolderDrive);
  fs::remove_all(base);
}

TEST(WizardStartMenu, TakesNestedNamesAndRefusesWhatNoFolderCanBeCalled) {
  for (const wchar_t* usable : {L"Hello", L"Example Ltd\\Hello", L"Grüße 2"})
    EXPECT_TRUE(IsUsableStartMenuFolder(usable)) << usable;
  for (const wchar_t* unusable :
       {L"", L"a/b", L"..\\x", L"a\\", L"\\a", L"x:", L"NUL", L"a?", L"trailing."})
    EXPECT_FALSE(IsUsableStartMenuFolder(unusable)) << unusable;
}

TEST(WizardComponents, TickingTakesDependenciesAlongAndUntickingTakesDependents) {
  std::vector<Component> components(4);
  const wchar_t* ids[] = {L"core", L"plugins", L"extras", L"docs"};
  for (std::size_t i = 0; i < 4; ++i)
    components[i].id = ids[i];
  // The chain is extras, then plugins, then core, and core may not be unticked.
  components[0].required = true;
  components[1].depends = {L"core"};
  components[2].depends = {L"plugins"};

  std::vector<bool> ticked(4, false);
  TickComponent(components, ticked, 2, true);
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, true, false}));
  TickComponent(components, ticked, 0, false);  // required: stays, and so do the others
  EXPECT_EQ(ticked, (std::vector<bool>{true, true, true, false}));
  // Unticking plugins also unticks extras, which needs it, but leaves core.
  TickComponent(components, ticked, 1, false);
  EXPECT_EQ(ticked, (std::vector<bool>{true, false, false, false}));
  // Docs has no links either way, so ticking and unticking it touches nothing else.
  TickComponent(components, ticked, 3, true);
  TickComponent(components, ticked, 3, false);
  EXPECT_EQ(ticked, (std::vector<bool>{true, false, false, false}));

  // A cycle ends.
  components[0].depends = {L"extras"};
  components[0].required = false;
  std::vector<bool> none(4, false);
  TickComponent(components, none, 1, true);
  EXPECT_EQ(none, (std::vector<bool>{true, true, true, false}));
}

}  // namespace
}  // namespace vsk::installer
