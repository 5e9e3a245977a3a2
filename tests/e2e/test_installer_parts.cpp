// The reference installer's pure parts, linked from src/installer into this
// test program: how it reads its command line, and the uninstall list it
// leaves beside Uninstall.exe. (Which member names it refuses is the
// engine's MemberNameSet, tested with the engine.)
#include <gtest/gtest.h>

#include <string>

#include "command_line.hpp"
#include "install_list.hpp"

namespace vsk::installer {
namespace {

TEST(InstallerCommandLine, ReadsTheLaunchersSwitchesAndTheUsers) {
  const struct {
    const wchar_t* text;
    const wchar_t* target;
    bool silent;
  } cases[] = {
      {LR"(C:\W\Varnskell.exe "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp")", L"", false},
      {LR"(x "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp" /S /D=C:\My Apps\x)",
       LR"(C:\My Apps\x)", true},
      {LR"(x "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp" /s "/D=C:\My Apps\x"  )",
       LR"(C:\My Apps\x)", true},
      {LR"(x "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp" /d=C:\a /S)", LR"(C:\a /S)", false},
      {LR"(x "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp" /SILENT /Dx)", L"", false},
  };
  for (const auto& c : cases) {
    const CommandLine args = ParseCommandLine(c.text);
    EXPECT_EQ(args.source, LR"(C:\D l\Setup.exe)");
    EXPECT_EQ(args.data, LR"(C:\T\VSK1.tmp)");
    EXPECT_EQ(args.target, c.target);
    EXPECT_EQ(args.silent, c.silent);
    EXPECT_FALSE(args.uninstall);
  }
  const CommandLine uninstall = ParseCommandLine(LR"("C:\P\Uninstall.exe" /UNINSTALL /S)");
  EXPECT_TRUE(uninstall.uninstall);
  EXPECT_TRUE(uninstall.silent);
  EXPECT_EQ(ParseCommandLine(LR"(c "/CLEANUP=C:\P q\Uninstall.exe")").cleanup,
            LR"(C:\P q\Uninstall.exe)");
  // The program's own name is no switch, however it is spelt.
  EXPECT_FALSE(ParseCommandLine(L"/S").silent);
}

TEST(InstallerUninstallList, ReadsBackWhatItWrote) {
  const InstallList list{true, L"Hello \u4e16\u754c", {L"a.txt", L"Data\\\u00e4.bin"}};
  const auto read = ParseInstallList(FormatInstallList(list));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->machine);
  EXPECT_EQ(read->product, list.product);
  EXPECT_EQ(read->files, list.files);
}

// The list lies where its user may write: it must not steer the uninstaller
// to files outside the folder or to another key.
TEST(InstallerUninstallList, RefusesAListThatPointsElsewhere) {
  for (const char* text :
       {"", "HKCU\r\n", "HKXX\r\nP\r\n", "HKCU\r\n..\\Other\r\n", "HKCU\r\nP\r\n..\\..\\x.dll\r\n",
        "HKLM\r\nP\r\nC:\\Windows\\x.dll\r\n", "HKCU\r\nP\r\n\xff\xfe\r\n"}) {
    EXPECT_FALSE(ParseInstallList(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace vsk::installer
