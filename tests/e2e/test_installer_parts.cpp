// The reference installer's pure parts, linked from src/installer into this
// test program: how it reads its command line, the uninstall list it leaves
// beside Uninstall.exe, and how it judges a folder from its attributes and
// rights (Wine can neither make links nor enforce rights, so the decisions
// are tested here over descriptors made from SDDL text). (Which member
// names it refuses is the engine's MemberNameSet, tested with the engine.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <windows.h>
// After <windows.h>, which it needs.
#include <sddl.h>

#include "command_line.hpp"
#include "folder_rights.hpp"
#include "held_folders.hpp"
#include "install_choices.hpp"
#include "install_list.hpp"
#include "setup_settings.hpp"
#include "upgrade.hpp"
#include "vsk/unicode.hpp"

namespace vsk::installer {
namespace {

// A line as the launcher starts the installer: a program name, then quoted /SOURCE= and /DATA=
// paths holding spaces. Tests append switches to it and expect both paths back without their
// quotes.
constexpr wchar_t kLauncherPart[] = LR"(x "/SOURCE=C:\D l\Setup.exe" "/DATA=C:\T\VSK1.tmp")";

TEST(InstallerCommandLine, ReadsTheLaunchersSwitchesAndTheUsers) {
  // Each case pairs a line with the /D= target, the silent flag and the two values of /HANDLES= it
  // should yield; without /HANDLES= the list stays empty, and 4294967295 checks that a value
  // filling 32 bits is taken.
  const struct {
    std::wstring text;
    const wchar_t* target;
    bool silent;
    std::vector<std::uintptr_t> handles;
  } cases[] = {
      {kLauncherPart, L"", false, {}},
      {std::wstring(kLauncherPart) + L" /HANDLES=124,4294967295", L"", false, {124, 4294967295u}},
      {std::wstring(kLauncherPart) + LR"( /handles=8,12 /S /D=C:\My Apps\x)",
       LR"(C:\My Apps\x)",
       true,
       {8, 12}},
      {std::wstring(kLauncherPart) + LR"( /s "/D=C:\My Apps\x"  )", LR"(C:\My Apps\x)", true, {}},
      // /D= takes the rest of the line, whatever it holds.
      {std::wstring(kLauncherPart) + LR"( /d=C:\a /S /SOURCE=y /X)",
       LR"(C:\a /S /SOURCE=y /X)",
       false,
       {}},
  };
  // Every case must be accepted as an install with the same source and data, so appended switches
  // never replace the launcher's. Switch names match in any case (/handles=, /s, /d=), and the
  // quotes and trailing blanks of the fourth case do not reach the target.
  for (const auto& c : cases) {
    const CommandLine args = ParseCommandLine(c.text, false);
    EXPECT_EQ(args.refusal, L"");
    EXPECT_EQ(args.role, Role::kInstall);
    EXPECT_EQ(args.source, LR"(C:\D l\Setup.exe)");
    EXPECT_EQ(args.data, LR"(C:\T\VSK1.tmp)");
    EXPECT_EQ(args.target, c.target);
    EXPECT_EQ(args.silent, c.silent);
    EXPECT_EQ(args.handles, c.handles);
  }
}

// The user's own switches come in any order between the launcher's and /D=.
TEST(InstallerCommandLine, ReadsTheWizardsSwitchesInAnyOrder) {
  const std::wstring launcher = kLauncherPart;
  // components tells no /COMPONENTS= at all (nullopt) from an empty list given on purpose, as in
  // the third case; the quoted /LOG= keeps its space, and /Passive and /allowdowngrade match in
  // any case.
  const struct {
    std::wstring text;
    std::optional<std::vector<std::wstring>> components;
    const wchar_t* log;
    const wchar_t* language;
    bool silent, passive, allow_downgrade;
  } cases[] = {
      {launcher, std::nullopt, L"", L"", false, false, false},
      {launcher + LR"( /COMPONENTS=apps,plugins "/LOG=C:\a b\setup.log" /S)",
       std::vector<std::wstring>{L"apps", L"plugins"}, LR"(C:\a b\setup.log)", L"", true, false,
       false},
      {launcher + L" /HANDLES=8,12 /allowdowngrade /lang=pt-BR /Passive /components= /D=C:\\x",
       std::vector<std::wstring>{}, L"", L"pt-BR", false, true, true},
  };
  for (const auto& c : cases) {
    const CommandLine args = ParseCommandLine(c.text, false);
    EXPECT_EQ(args.refusal, L"") << WideToUtf8(c.text);
    EXPECT_EQ(args.components, c.components) << WideToUtf8(c.text);
    EXPECT_EQ(args.log, c.log);
    EXPECT_EQ(args.language, c.language);
    EXPECT_EQ(args.silent, c.silent);
    EXPECT_EQ(args.passive, c.passive);
    EXPECT_EQ(args.allow_downgrade, c.allow_downgrade);
  }
}

TEST(InstallerCommandLine, ReadsTheUninstallersSwitches) {
  // named_uninstaller is the second argument of ParseCommandLine: with it set a bare line already
  // means uninstall, without it /UNINSTALL right after the program name does. /CLEANUP= with three
  // or four numbers switches the role to kCleanUp.
  const struct {
    const wchar_t* text;
    bool named_uninstaller;
    Role role;
    bool silent;
    std::vector<std::uintptr_t> cleanup;
  } cases[] = {
      {LR"("C:\P\Uninstall.exe")", true, Role::kUninstall, false, {}},
      {LR"("C:\P\Uninstall.exe" /s)", true, Role::kUninstall, true, {}},
      {LR"(C:\W\Varnskell.exe /UNINSTALL /S)", false, Role::kUninstall, true, {}},
      {LR"(Uninstall.exe /CLEANUP=4,8,12)", true, Role::kCleanUp, false, {4, 8, 12}},
      {LR"(Uninstall.exe /cleanup=4,8,12,16)", true, Role::kCleanUp, false, {4, 8, 12, 16}},
  };
  for (const auto& c : cases) {
    const CommandLine args = ParseCommandLine(c.text, c.named_uninstaller);
    EXPECT_EQ(args.refusal, L"") << c.text;
    EXPECT_EQ(args.role, c.role) << c.text;
    EXPECT_EQ(args.silent, c.silent) << c.text;
    EXPECT_EQ(args.cleanup, c.cleanup) << c.text;
  }
}

// A caller of Setup.exe adds its own arguments behind the launcher's: none
// of them may take the place of what the launcher says, and no typo passes
// as if it were understood. Refused lines still know whether to stay silent.
TEST(InstallerCommandLine, RefusesWhatItDoesNotExpectWhereItDoesNotExpectIt) {
  // The cases refuse a line lacking /SOURCE= or /DATA=, or with them out of order, after another
  // switch, empty or given twice; any repeated switch; an empty /LOG=, /LANG= or /D=; a /LANG=
  // with a blank; an empty component name; unknown switches such as /SILENT and /Sx; /HANDLES=
  // without exactly two nonzero numbers that fit; install switches given to the uninstaller and
  // /UNINSTALL given to the installer; /CLEANUP= with a path or two numbers; and /UNINSTALL after
  // another switch.
  const std::wstring launcher = kLauncherPart;
  // silent is what a refused line must still report: /S counts wherever it stands, even after a
  // refused switch as in "/Sx /S".
  const struct {
    std::wstring text;
    bool named_uninstaller;
    bool silent;
  } cases[] = {
      {L"x", false, false},
      {L"x /S", false, true},
      {LR"(x "/SOURCE=C:\a.exe")", false, false},
      {LR"(x "/DATA=C:\T\VSK1.tmp" "/SOURCE=C:\a.exe")", false, false},
      {LR"(x /S "/SOURCE=C:\a.exe" "/DATA=C:\T\VSK1.tmp")", false, true},
      {LR"(x "/SOURCE=" "/DATA=C:\T\VSK1.tmp")", false, false},
      {launcher + LR"( /S "/SOURCE=C:\Users\Public\evil.exe")", false, true},
      {launcher + LR"( "/DATA=C:\Users\Public\evil.vsk")", false, false},
      {launcher + L" /HANDLES=1,2 /HANDLES=3,4", false, false},
      {launcher + L" /S /HANDLES=1,2", false, true},
      {launcher + L" /S /S", false, true},
      {launcher + L" /LOG=a /S /LOG=b", false, true},
      {launcher + L" /PASSIVE /passive", false, false},
      {launcher + L" /LOG=", false, false},
      {launcher + L" /LANG=", false, false},
      {launcher + L" /LANG=d e", false, false},
      {launcher + L" /COMPONENTS=a,,b", false, false},
      {launcher + L" /COMPONENTS=a,", false, false},
      {launcher + L" /S /HANDLES=1,2 /LOG=x", false, true},
      {L"Uninstall.exe /LOG=x", true, false},
      {L"Uninstall.exe /COMPONENTS=a", true, false},
      {launcher + L" /SILENT", false, false},
      {launcher + L" /Sx /S", false, true},
      {launcher + L" /D=", false, false},
      {launcher + L" /UNINSTALL", false, false},
      {launcher + LR"( "/CLEANUP=C:\Program Files\Other\Uninstall.exe")", false, false},
      {launcher + L" /HANDLES=1", false, false},
      {launcher + L" /HANDLES=1,2,3", false, false},
      {launcher + L" /HANDLES=0,2", false, false},
      {launcher + L" /HANDLES=1,x", false, false},
      {launcher + L" /HANDLES=99999999999999999999999,2", false, false},
      {L"Uninstall.exe /S /S", true, true},
      {LR"(Uninstall.exe /D=C:\x)", true, false},
      {LR"(Uninstall.exe "/SOURCE=C:\a.exe" "/DATA=C:\b")", true, false},
      {LR"(Uninstall.exe "/CLEANUP=C:\Program Files\Other\App\Uninstall.exe")", true, false},
      {L"Uninstall.exe /CLEANUP=4,8", true, false},
      {L"Uninstall.exe /S /CLEANUP=4,8,12", true, true},
      {L"Uninstall.exe /UNINSTALL /UNINSTALL", true, false},
      {L"x /S /UNINSTALL", false, true},
      {L"x /UNINSTALL /Q", false, false},
  };
  for (const auto& c : cases) {
    const CommandLine args = ParseCommandLine(c.text, c.named_uninstaller);
    EXPECT_NE(args.refusal, L"") << WideToUtf8(c.text);
    EXPECT_EQ(args.silent, c.silent) << WideToUtf8(c.text);
  }
}

TEST(InstallerUninstallList, ReadsBackWhatItWrote) {
  // Aggregate order: machine-wide flag, product name (non-ASCII, so the text encoding must
  // round-trip), files relative to the install folder, the shell part (links, folders, whether the
  // PATH entry is machine-wide, the entry) and the version.
  const InstallList list{true,
                         L"Hello \u4e16\u754c",
                         {L"a.txt", L"Data\\\u00e4.bin"},
                         {{LR"(C:\S\Hello\Hello.lnk)", LR"(C:\S\Hello\Uninstall Hello.lnk)"},
                          {LR"(C:\S\Hello)"},
                          true,
                          LR"(C:\P\Hello\bin)"},
                         L"2.5.1"};
  // Formatting and parsing back must give every field again; the test compares them one by one.
  const auto read = ParseInstallList(FormatInstallList(list));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->machine);
  EXPECT_EQ(read->product, list.product);
  EXPECT_EQ(read->files, list.files);
  EXPECT_EQ(read->shell.links, list.shell.links);
  EXPECT_EQ(read->shell.folders, list.shell.folders);
  EXPECT_TRUE(read->shell.path_machine);
  EXPECT_EQ(read->shell.path_entry, list.shell.path_entry);
  EXPECT_EQ(read->version, L"2.5.1");
}

// The list lies where its user may write: it must not steer the uninstaller
// to files outside the folder or to another key.
TEST(InstallerUninstallList, RefusesAListThatPointsElsewhere) {
  // The text is CRLF lines: a hive (HKCU or HKLM), the product, then files and tagged entries.
  // Refused: empty text, a missing product, an unknown hive, a product or file that climbs with ..
  // or is absolute, bytes that are not UTF-8, a :link: to C:\Windows\x.dll, a relative or climbing
  // :link:, a relative :folder:, a :path: entry with scope all, an unknown tag, and :version:
  // where the product belongs.
  for (const char* text :
       {"", "HKCU\r\n", "HKXX\r\nP\r\n", "HKCU\r\n..\\Other\r\n", "HKCU\r\nP\r\n..\\..\\x.dll\r\n",
        "HKLM\r\nP\r\nC:\\Windows\\x.dll\r\n", "HKCU\r\nP\r\n\xff\xfe\r\n",
        // Beyond the folder only links, folders and a PATH entry, by absolute path.
        "HKCU\r\nP\r\n:link:C:\\Windows\\x.dll\r\n", "HKCU\r\nP\r\n:link:x.lnk\r\n",
        "HKCU\r\nP\r\n:link:C:\\S\\..\\..\\x.lnk\r\n", "HKCU\r\nP\r\n:folder:..\\x\r\n",
        "HKCU\r\nP\r\n:path:all:C:\\x\r\n", "HKCU\r\nP\r\n:delete:C:\\x\r\n",
        "HKCU\r\n:version:1\r\n"}) {
    EXPECT_FALSE(ParseInstallList(text).has_value()) << text;
  }
}

TEST(InstallerSetupSettings, ReadsEveryKey) {
  std::wstring problem;
  // The text tests what the reader tolerates: a UTF-8 byte-order mark, # comments, mixed CRLF and
  // LF endings, key and section names in any case, blanks around = and |, a blank line and a
  // section header with inner spaces. shortcut, member and license.<language> may repeat and
  // accumulate.
  const auto settings = ParseSetupSettings(
      "\xEF\xBB\xBF# made by hand\r\n"
      "Identity = Hello\r\n"
      "display_name = Hello 1.2 \xC3\x9C\r\n"
      "install_folder = Example Ltd\\Hello\n"
      "display_icon = bin\\hello.exe,1\n"
      "url_info_about = https://example.com\n"
      "help_link = https://example.com/help\n"
      "contact = support@example.com\n"
      "license = Installer\\License.txt\n"
      "license.de = Installer\\License.de.txt\n"
      "readme = docs\\README.txt\n"
      "run = bin\\hello.exe\n"
      "start_menu_folder = Example\\Hello\n"
      "shortcut = bin\\hello.exe | Hello\n"
      "shortcut = bin/tool.exe|Hello Tool\n"
      "desktop_shortcut = bin\\hello.exe|Hello\n"
      "modify_path = bin\n"
      "path_default = machine\n"
      "allow_downgrade = yes\n"
      "migrate_uninstall_key = Hello 1.0\n"
      "\n"
      "[component applications]\n"
      "flags = required\n"
      "member = bin\\hello.exe\n"
      "[ Component  plugins ]\n"
      "DISPLAY_NAME = Plug-ins\n"
      "description = Extra import filters\n"
      "group = Extras\n"
      "flags = disabled  hidden\n"
      "depends = applications\n"
      "member = plugins/a.dll\n"
      "member = plugins\\b.dll\n",
      problem);
  ASSERT_TRUE(settings.has_value()) << WideToUtf8(problem);
  EXPECT_EQ(settings->identity, L"Hello");
  // The UTF-8 bytes C3 9C become the single code unit U+00DC.
  EXPECT_EQ(settings->display_name, L"Hello 1.2 \u00dc");
  EXPECT_EQ(settings->install_folder, L"Example Ltd\\Hello");
  EXPECT_EQ(settings->display_icon, L"bin\\hello.exe,1");
  EXPECT_EQ(settings->url_info_about, L"https://example.com");
  EXPECT_EQ(settings->help_link, L"https://example.com/help");
  EXPECT_EQ(settings->contact, L"support@example.com");
  ASSERT_EQ(settings->licenses.size(), 2u);
  // A plain license key has no language; license.de carries de.
  EXPECT_EQ(settings->licenses[0].language, L"");
  EXPECT_EQ(settings->licenses[1].language, L"de");
  EXPECT_EQ(settings->licenses[1].member, L"Installer\\License.de.txt");
  EXPECT_EQ(settings->readme, L"docs\\README.txt");
  EXPECT_EQ(settings->run, L"bin\\hello.exe");
  EXPECT_EQ(settings->start_menu_folder, L"Example\\Hello");
  ASSERT_EQ(settings->shortcuts.size(), 2u);
  // Blanks around | are trimmed, and forward slashes in a target become backslashes, as they do in
  // members below.
  EXPECT_EQ(settings->shortcuts[0].target, L"bin\\hello.exe");
  EXPECT_EQ(settings->shortcuts[0].name, L"Hello");
  EXPECT_EQ(settings->shortcuts[1].target, L"bin\\tool.exe");
  EXPECT_EQ(settings->shortcuts[1].name, L"Hello Tool");
  ASSERT_TRUE(settings->desktop_shortcut.has_value());
  EXPECT_EQ(settings->desktop_shortcut->name, L"Hello");
  EXPECT_EQ(settings->modify_path, L"bin");
  EXPECT_EQ(settings->path_default, PathScope::kMachine);
  EXPECT_TRUE(settings->allow_downgrade);
  EXPECT_EQ(settings->migrate_uninstall_key, L"Hello 1.0");
  ASSERT_EQ(settings->components.size(), 2u);
  const Component& apps = settings->components[0];
  EXPECT_EQ(apps.id, L"applications");
  // Without display_name a component shows its id.
  EXPECT_EQ(apps.display_name, L"applications");
  EXPECT_TRUE(apps.required);
  EXPECT_FALSE(apps.disabled || apps.hidden);
  EXPECT_EQ(apps.members, std::vector<std::wstring>{L"bin\\hello.exe"});
  const Component& plugins = settings->components[1];
  EXPECT_EQ(plugins.id, L"plugins");
  EXPECT_EQ(plugins.display_name, L"Plug-ins");
  EXPECT_EQ(plugins.description, L"Extra import filters");
  EXPECT_EQ(plugins.group, L"Extras");
  // flags takes several words separated by any run of blanks.
  EXPECT_TRUE(plugins.disabled && plugins.hidden);
  EXPECT_FALSE(plugins.required);
  EXPECT_EQ(plugins.depends, std::vector<std::wstring>{L"applications"});
  EXPECT_EQ(plugins.members, (std::vector<std::wstring>{L"plugins\\a.dll", L"plugins\\b.dll"}));
}

TEST(InstallerSetupSettings, TakesAnEmptyTextAsTheDefaults) {
  std::wstring problem;
  // Only blank and comment lines: every field keeps its default, and start_menu_folder is absent
  // rather than empty.
  const auto settings = ParseSetupSettings("\r\n# nothing\r\n", problem);
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->identity, L"");
  EXPECT_FALSE(settings->start_menu_folder.has_value());
  EXPECT_EQ(settings->path_default, PathScope::kNone);
  EXPECT_FALSE(settings->allow_downgrade);
  EXPECT_TRUE(settings->components.empty());
}

// A typo never passes silently: the refusal names the line.
TEST(InstallerSetupSettings, RefusesWhatItCannotTakeAndSaysWhere) {
  // Each case gives the start the problem must have: "Line N " for the line at fault, or "In the
  // settings" for a fault found only once all text is read, such as depends naming a component
  // that never appears.
  const struct {
    const char* text;
    const wchar_t* line;
  } cases[] = {
      {"identiy = Hello\n", L"Line 1 "},
      {"identity = Hello\nidentity = Other\n", L"Line 2 "},
      {"identity\n", L"Line 1 "},
      {"identity =\n", L"Line 1 "},
      {"identity = a\\b\n", L"Line 1 "},
      {"install_folder = ..\\Windows\n", L"Line 1 "},
      {"install_folder = C:\\Windows\n", L"Line 1 "},
      {"display_icon = bin\\a.exe,x\n", L"Line 1 "},
      {"display_name = \xC3\n", L"Line 1 "},
      {"shortcut = bin\\a.exe\n", L"Line 1 "},
      {"shortcut = ..\\a.exe|A\n", L"Line 1 "},
      {"shortcut = a.exe|A\\B\n", L"Line 1 "},
      {"path_default = everyone\n", L"Line 1 "},
      {"allow_downgrade = 1\n", L"Line 1 "},
      {"license.d e = x.txt\n", L"Line 1 "},
      {"license.de = a.txt\nlicense.DE = b.txt\n", L"Line 2 "},
      {"[components a]\n", L"Line 1 "},
      {"[component]\n", L"Line 1 "},
      {"[component a b]\n", L"Line 1 "},
      {"[component a\n", L"Line 1 "},
      {"[component a]\n[component a]\n", L"Line 2 "},
      {"[component a]\nidentity = Hello\n", L"Line 2 "},
      {"member = a.txt\n", L"Line 1 "},
      {"[component a]\nflags = required optional\n", L"Line 2 "},
      {"[component a]\nmember = ..\\a.txt\n", L"Line 2 "},
      {"[component a]\ngroup = x\ngroup = y\n", L"Line 3 "},
      {"[component a]\ndepends = b\n", L"In the settings"},
  };
  // Refused: unknown or repeated keys, a key without = or value, a backslash in identity, an
  // install_folder that climbs or is absolute, a non-numeric icon index, broken UTF-8, a shortcut
  // without | or with a climbing target or a backslash in its name, unknown path_default and
  // allow_downgrade values, a blank in a license language or the same language in another case,
  // bad or repeated section headers, a top-level key inside a section, member outside one, an
  // unknown flags word, a climbing member and a repeated group.
  for (const auto& c : cases) {
    std::wstring problem;
    EXPECT_FALSE(ParseSetupSettings(c.text, problem).has_value()) << c.text;
    EXPECT_TRUE(problem.starts_with(c.line)) << c.text << " -> " << WideToUtf8(problem);
  }
}

// Components: the defaults are every component but the disabled ones; a
// /COMPONENTS= list is taken exactly; required ones and what a chosen one
// depends on (transitively) are always added.
TEST(InstallerChoices, ChoosesComponentsWithTheirRequiredAndDependencies) {
  std::wstring problem;
  // core is required, extras is disabled and depends on tools, tools depends on base, base is
  // hidden, and shared.dll belongs to both tools and base.
  const auto settings = ParseSetupSettings(
      "start_menu_folder = Hello\nmodify_path = bin\npath_default = machine\n"
      "[component core]\nflags = required\nmember = core.dll\n"
      "[component extras]\nflags = disabled\ndepends = tools\nmember = x\\extra.dll\n"
      "[component tools]\ndepends = base\nmember = tool.exe\nmember = shared.dll\n"
      "[component base]\nflags = hidden\nmember = base.dll\nmember = shared.dll\n",
      problem);
  ASSERT_TRUE(settings.has_value()) << WideToUtf8(problem);
  const ProductInfo product{L"Hello", L"1.0", L""};
  const struct {
    std::wstring line;
    std::vector<bool> chosen;  // core, extras, tools, base
  } cases[] = {
      {L"", {true, false, true, true}},
      {L" /COMPONENTS=", {true, false, false, false}},
      {L" /COMPONENTS=extras", {true, true, true, true}},
      {L" /COMPONENTS=base", {true, false, false, true}},
  };
  // Worked through: the default is every component but the disabled extras; an empty /COMPONENTS=
  // leaves only the required core; extras pulls in tools and tools pulls in base, so all four;
  // base alone adds just the required core.
  for (const auto& c : cases) {
    // /D= ends in a backslash, which the target must lose.
    const CommandLine args =
        ParseCommandLine(std::wstring(kLauncherPart) + c.line + LR"( /D=C:\Apps\Hello\)", false);
    ASSERT_EQ(args.refusal, L"");
    EXPECT_EQ(RefusalOfComponents(*settings, args), L"");
    // The false argument is the run that is not elevated, so path_default machine falls back to
    // the user's PATH as checked below.
    const InstallChoices choices = DefaultChoices(*settings, product, false, args);
    EXPECT_EQ(choices.components, c.chosen) << WideToUtf8(c.line);
    EXPECT_EQ(choices.target, LR"(C:\Apps\Hello)");
    EXPECT_EQ(choices.start_menu_folder, L"Hello");
    EXPECT_FALSE(choices.desktop_shortcut);
    // Not elevated: the user's PATH in place of the machine's.
    EXPECT_EQ(choices.path, PathScope::kUser);
  }
  InstallChoices choices;
  choices.components = {true, false, false, true};
  const struct {
    const wchar_t* member;
    bool installed;
  } members[] = {{L"CORE.DLL", true},
                 {L"x\\extra.dll", false},
                 {L"tool.exe", false},
                 {L"shared.dll", true},
                 {L"unnamed.txt", true}};
  // With only core and base chosen: names match in any case (CORE.DLL); a member goes in when any
  // chosen component lists it, as shared.dll does through base, or when no component lists it;
  // members of unchosen components alone stay out.
  for (const auto& m : members)
    EXPECT_EQ(IsChosenMember(*settings, choices, m.member), m.installed) << WideToUtf8(m.member);

  // Without /D= (and no earlier install): the vendor's folder below the
  // user's Programs.
  SetupSettings vendor;
  // An identity never installed, so the default target cannot come from an earlier install.
  vendor.identity = L"VskNeverInstalledProduct";
  vendor.install_folder = L"Example Ltd\\Hello";
  const std::wstring folder =
      DefaultChoices(vendor, product, false, ParseCommandLine(kLauncherPart, false)).target;
  // The start of the path depends on the profile running the test, so only its tail is compared.
  EXPECT_TRUE(folder.ends_with(L"\\Programs\\Example Ltd\\Hello")) << WideToUtf8(folder);

  const CommandLine unknown =
      ParseCommandLine(std::wstring(kLauncherPart) + L" /COMPONENTS=core,plugins", false);
  // An unknown component is refused with its name quoted in the message.
  EXPECT_NE(RefusalOfComponents(*settings, unknown).find(L"\"plugins\""), std::wstring::npos);
}

TEST(InstallerVersions, CompareNumberByNumber) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    int order;
  } cases[] = {
      {L"1.0", L"1.0", 0},
      {L"1.0", L"1", 0},
      {L"1.0.0.0", L"1", 0},
      {L"1.9", L"1.10", -1},
      {L"2.0", L"1.99.99", 1},
      {L"1.02", L"1.2", 0},
      {L"10", L"9", 1},
      {L"1.0", L"1.0.1", -1},
      {L"", L"0", 0},
      {L"1.0-beta", L"1.0", 1},
      {L"99999999999999999999", L"99999999999999999998", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
    // Swapping the arguments must flip the sign.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
  }
}

// The SID the rights tests treat as the user running; the cases name a second user of the same
// form ending in 1002.
constexpr wchar_t kSelf[] = L"S-1-5-21-1-2-3-1001";

// Holds a SID converted from text and frees it with LocalFree, the allocator
// ConvertStringSidToSidW uses; a failed conversion leaves sid null.
struct Sid {
  explicit Sid(const wchar_t* text) { ConvertStringSidToSidW(text, &sid); }
  ~Sid() { LocalFree(sid); }
  PSID sid = nullptr;
};

// Who may change a folder decides whether an elevated run writes into it
// and trusts the uninstall list in it: the system, the administrators,
// TrustedInstaller and the user running, and nobody else.
TEST(InstallerFolderRights, TrustsOnlyFoldersNobodyElseCanChange) {
  const std::wstring self = kSelf;
  // ti owns the Program Files case and is given full control in it.
  const std::wstring ti = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  // writers_trusted is the verdict under Trust::kOwnerAndWriters, owner_trusted under
  // Trust::kOwner. SY, BA, BU, AU, WD, IU, CO and AC are the standard SDDL aliases for Local
  // System, Administrators, Users, Authenticated Users, Everyone, Interactive, Creator Owner and
  // all application packages.
  const struct {
    std::wstring sddl;
    bool writers_trusted;
    bool owner_trusted;
  } cases[] = {
      // Program Files as Windows ships it.
      {L"O:" + ti + L"D:P(A;;FA;;;" + ti + L")(A;OICIIO;GA;;;" + ti +
           L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
           L"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)",
       true, true},
      // What an elevated run makes.
      {std::wstring(L"O:BA") + kAdministratorsOnly, true, true},
      // The user's own folder (and every folder under Wine).
      {L"O:" + self + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + self + L")(A;OICI;0x1200a9;;;WD)", true,
       true},
      // Others may only be denied.
      {L"O:BAD:(D;;FA;;;WD)(A;;FA;;;BA)", true, true},
      // A folder made in C:\ inherits "Modify" for Authenticated Users.
      {L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", false, true},
      {L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", false, true},       // Users add files
      {L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false, true},       // ... or folders
      {L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", false, true},      // ... delete what it holds
      {L"O:BAD:(A;;FA;;;BA)(A;;WD;;;IU)", false, true},        // INTERACTIVE: its rights
      {L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FW;;;WD)", false, true},  // what is made in it
      {L"O:BAD:(A;;FA;;;BA)(A;;GA;;;S-1-5-21-1-2-3-1002)", false, true},  // another user
      {L"O:S-1-5-21-1-2-3-1002D:(A;;FA;;;BA)", false, false},             // another user owns it
      {L"O:BA", false, true},                                             // no DACL: open to all
  };
  // Across the cases, owner_trusted fails only when another user owns the folder, while
  // writers_trusted fails as soon as anyone outside the trusted set may change the folder or what
  // it holds, or when there is no DACL.
  const Sid user(kSelf);
  for (const auto& c : cases) {
    // The ASSERT stops at SDDL that does not convert instead of judging a null descriptor.
    const SecurityDescriptor security = SecurityFromSddl(c.sddl.c_str());
    ASSERT_TRUE(security) << WideToUtf8(c.sddl);
    EXPECT_EQ(IsTrusted(security.get(), user.sid, Trust::kOwnerAndWriters), c.writers_trusted)
        << WideToUtf8(c.sddl);
    EXPECT_EQ(IsTrusted(security.get(), user.sid, Trust::kOwner), c.owner_trusted)
        << WideToUtf8(c.sddl);
  }
  // A NULL DACL lets everyone in.
  SECURITY_DESCRIPTOR null_dacl{};
  // ConvertStringSidToSidW also takes SDDL aliases, so BA yields the Administrators SID used as
  // owner.
  const Sid administrators(L"BA");
  InitializeSecurityDescriptor(&null_dacl, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&null_dacl, administrators.sid, FALSE);
  // A present DACL given as a null pointer is a NULL DACL, which Windows treats as granting
  // everyone every access.
  SetSecurityDescriptorDacl(&null_dacl, TRUE, nullptr, FALSE);
  EXPECT_FALSE(IsTrusted(&null_dacl, user.sid, Trust::kOwnerAndWriters));
  // Owned by Administrators, the owner check still passes though anyone may write.
  EXPECT_TRUE(IsTrusted(&null_dacl, user.sid, Trust::kOwner));
}

// A folder on the way that is a link is never followed, whatever its
// rights; the rights count only where they are checked (an elevated run's
// target and what lies below it).
TEST(InstallerFolderRights, RefusesALinkAndAFolderOthersCanChange) {
  const SecurityDescriptor admins =
      SecurityFromSddl((std::wstring(L"O:BA") + kAdministratorsOnly).c_str());
  const SecurityDescriptor open = SecurityFromSddl(L"O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)");
  const Sid user(kSelf);
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
  // A junction reports both the directory and the reparse-point attribute.
  constexpr DWORD kJunction = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // JudgeFolder takes the attributes, whether rights are checked at this folder, its security and
  // the user; unchecked rights let an open folder through.
  EXPECT_EQ(JudgeFolder(kFolder, true, admins.get(), user.sid), FolderVerdict::kAccepted);
  EXPECT_EQ(JudgeFolder(kFolder, false, open.get(), user.sid), FolderVerdict::kAccepted);
  // A link is refused before its rights matter, even with no descriptor and no check.
  EXPECT_EQ(JudgeFolder(kJunction, false, nullptr, user.sid), FolderVerdict::kLink);
  EXPECT_EQ(JudgeFolder(kJunction, true, admins.get(), user.sid), FolderVerdict::kLink);
  EXPECT_EQ(JudgeFolder(kFolder, true, open.get(), user.sid), FolderVerdict::kOpenToOthers);
  // A missing descriptor, where rights are checked, counts as open to others.
  EXPECT_EQ(JudgeFolder(kFolder, true, nullptr, user.sid), FolderVerdict::kOpenToOthers);
}

}  // namespace
}  // namespace vsk::installer
