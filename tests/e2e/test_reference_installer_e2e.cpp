// The reference installer (src/installer) as the Windows build makes it
// (small), carried by a real Setup.exe that vskarc.exe stamps with version
// information: what a silent install writes and registers, what
// Uninstall.exe /S removes, and that a setup it must refuse or cannot
// expand leaves nothing behind.
//
// Setup.exe does not pass its installer's exit code on, so the runs whose
// exit code matters start the installer the way the launcher does.
#include <gtest/gtest.h>
#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "codec_helpers.hpp"
#include "run_process.hpp"
#include "test_streams.hpp"
#include "vsk/encoders.hpp"
#include "vsk/unicode.hpp"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

const std::string kInstaller = NativePath(VSK_INSTALLER_PATH);
const std::string kSetup = NativePath(SETUP_PATH);
const std::string kVskarc = NativePath(VSKARC_PATH);
const std::string kProbe = NativePath(PROBE_PATH);  // a program that sleeps

constexpr wchar_t kUninstallKeys[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::wstring Wide(const std::string& utf8) {
  return Utf8ToWide(utf8).value_or(L"");
}

void AddLh5(ArchiveBuilder& archive, std::string_view name, const Bytes& data,
            std::int32_t checksum_delta = 0) {
  archive.Raw(
      MakeEntry(kMethodLH5, static_cast<std::int32_t>(data.size()), ByteSum(data) + checksum_delta),
      name, EncodeLH5(data));
}

// Every file and folder below `root`, relative, with "/" between parts.
std::set<std::string> TreeOf(const fs::path& root) {
  std::set<std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    tree.insert(entry.path().lexically_relative(root).generic_string());
  return tree;
}

// The values of a product's uninstall key, wherever the installer put it
// (HKLM when it ran elevated, HKCU otherwise); empty when there is none.
struct UninstallKey {
  bool found = false;
  std::wstring strings[6];  // in the order of kStringValues
  DWORD estimated_size = 0;
};
constexpr const wchar_t* kStringValues[] = {L"DisplayName",     L"DisplayVersion",
                                            L"Publisher",       L"InstallLocation",
                                            L"UninstallString", L"QuietUninstallString"};

UninstallKey ReadUninstallKey(const std::wstring& product) {
  UninstallKey result;
  const std::wstring path = kUninstallKeys + product;
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    result.found = true;
    for (std::size_t i = 0; i < std::size(kStringValues); ++i) {
      wchar_t value[1024] = {};
      DWORD size = sizeof value - sizeof(wchar_t);
      if (RegQueryValueExW(key, kStringValues[i], nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                           &size) == ERROR_SUCCESS) {
        result.strings[i] = value;
      }
    }
    DWORD size = sizeof result.estimated_size;
    RegQueryValueExW(key, L"EstimatedSize", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(&result.estimated_size), &size);
    RegCloseKey(key);
    return result;
  }
  return result;
}

void DeleteUninstallKey(const std::wstring& product) {
  for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    RegDeleteKeyW(root, (kUninstallKeys + product).c_str());
}

// Uninstall.exe has ended when its clean-up copy may still be deleting it.
bool DisappearsWithin(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (fs::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Whether this test runs with an administrator's full token, as everything
// does under Wine.
bool RunsElevated() {
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  if (token != nullptr) CloseHandle(token);
  return elevated;
}

// Gives Everyone full control of `path` (Wine makes the Unix file mode
// 0777 of it, and reports the rights back).
void LetEveryoneChange(const fs::path& path) {
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;OICI;FA;;;WD)", 1,
                                                                   &security, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted);
  std::wstring name = path.wstring();
  EXPECT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(security);
}

class ReferenceInstaller : public ::testing::Test {
 protected:
  void TearDown() override { DeleteUninstallKey(Wide(product_)); }

  // Stamps Setup.exe with both archives and version information naming
  // `product_`; the first archive carries the installer as
  // Installer\Varnskell.exe, as every setup does.
  void MakeSetup(ArchiveBuilder first, const ArchiveBuilder& second,
                 const std::string& version = "2.5.1") {
    first.Stored("Installer\\Varnskell.exe", ReadWholeFile(kInstaller));
    data_ = dir_.Write("first.vsk", first.Build());
    const std::string second_path = dir_.Write("second.vsk", second.Build());
    setup_ = dir_.path() / "Setup.exe";
    const auto r = RunProcess(
        kVskarc,
        {"stamp", kSetup, data_, second_path, "-o", Utf8Of(setup_), "--force", "--version-info",
         "ProductName=" + product_, "--version-info", "CompanyName=Varnskell Test Works",
         "--version-info", "ProductVersion=" + version},
        dir_.path().string());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // Setup.exe /S /D=<target>, as a user would start it.
  void RunSetupSilently() {
    const auto r =
        RunProcess(Utf8Of(setup_), {"/S", "/D=" + Utf8Of(target_)}, dir_.path().string());
    ASSERT_EQ(r.exit_code, 0);
  }

  // The installer as the launcher starts it, with /S and /D=; its exit code.
  int RunInstallerSilently() {
    return RunProcess(
               kInstaller,
               {"/SOURCE=" + Utf8Of(setup_), "/DATA=" + data_, "/S", "/D=" + Utf8Of(target_)},
               dir_.path().string())
        .exit_code;
  }

  int RunUninstallerSilently() {
    return RunProcess(Utf8Of(target_ / "Uninstall.exe"), {"/S"}, dir_.path().string()).exit_code;
  }

  std::string product_ =
      std::string("VskRefTest ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TempDir dir_;
  std::string data_;
  fs::path setup_;
  fs::path target_ = dir_.path() / "My Apps" / "Hello";
};

TEST_F(ReferenceInstaller, InstallsBothArchivesSilentlyAndRegistersItsUninstaller) {
  const Bytes readme = RandomBytes(20000, 1);
  const Bytes numbers = ToBytes(std::string(5000, '7') + "eight");
  const Bytes deep = RandomBytes(100, 3);
  ArchiveBuilder first;
  AddLh5(first, "Docs\\Readme.txt", readme);
  first.Stored("Installer\\helper.dll", ToBytes("installer only"));
  ArchiveBuilder second;
  second.Rle("Data\\numbers.txt", numbers).Stored("Data\\Deep\\er\\x.bin", deep);
  MakeSetup(first, second);
  // A folder no ANSI code page holds: paths go through UTF-16 only.
  target_ = dir_.path() / u8"\u041c\u043e\u0438 \u5e94\u7528" / "Hello";

  RunSetupSilently();

  EXPECT_EQ(ReadWholeFile(target_ / "Docs" / "Readme.txt"), readme);
  EXPECT_EQ(ReadWholeFile(target_ / "Data" / "numbers.txt"), numbers);
  EXPECT_EQ(ReadWholeFile(target_ / "Data" / "Deep" / "er" / "x.bin"), deep);
  EXPECT_EQ(ReadWholeFile(target_ / "Uninstall.exe"), ReadWholeFile(kInstaller));
  EXPECT_FALSE(fs::exists(target_ / "Installer"));
  EXPECT_TRUE(fs::exists(target_ / "Uninstall.lst"));

  const UninstallKey key = ReadUninstallKey(Wide(product_));
  ASSERT_TRUE(key.found);
  const std::wstring target = Wide(Utf8Of(target_));
  const std::wstring uninstaller = L"\"" + target + L"\\Uninstall.exe\"";
  const std::wstring expected[] = {Wide(product_), L"2.5.1",    L"Varnskell Test Works",
                                   target,         uninstaller, uninstaller + L" /S"};
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(key.strings[i], expected[i])
        << Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(kStringValues[i])));
  const auto bytes = readme.size() + numbers.size() + deep.size() + fs::file_size(kInstaller);
  EXPECT_EQ(key.estimated_size, (bytes + 1023) / 1024);
}

// Uninstall.exe /S removes what the install wrote, the folders that leaves
// empty, its list, its key and itself; a file the user added stays, and so
// does its folder.
TEST_F(ReferenceInstaller, UninstallRemovesExactlyWhatWasInstalled) {
  ArchiveBuilder first;
  AddLh5(first, "Docs\\Readme.txt", RandomBytes(3000, 4));
  first.Stored("Bin\\app.exe", RandomBytes(500, 5));
  MakeSetup(first, ArchiveBuilder().Stored("Data\\a.bin", RandomBytes(700, 6)));
  RunSetupSilently();
  const Bytes mine = ToBytes("the user's own notes");
  dir_.Write(Utf8Of(fs::path("My Apps") / "Hello" / "Data" / "notes.txt"), mine);

  EXPECT_EQ(RunUninstallerSilently(), 0);

  EXPECT_TRUE(DisappearsWithin(target_ / "Uninstall.exe", std::chrono::seconds(30)));
  EXPECT_EQ(TreeOf(target_), (std::set<std::string>{"Data", "Data/notes.txt"}));
  EXPECT_EQ(ReadWholeFile(target_ / "Data" / "notes.txt"), mine);
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A second install over a first replaces it: new contents, files the new
// version no longer has gone, the key showing the new version; uninstalling
// then leaves no trace, not even the install folder.
TEST_F(ReferenceInstaller, ReinstallReplacesTheFirstAndUninstallLeavesNothing) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("one")).Stored("Old\\b.txt", ToBytes("b")),
            ArchiveBuilder(), "1.0");
  RunSetupSilently();
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("two")).Stored("New\\c.txt", ToBytes("c")),
            ArchiveBuilder(), "2.0");
  RunSetupSilently();

  EXPECT_EQ(TreeOf(target_),
            (std::set<std::string>{"a.txt", "New", "New/c.txt", "Uninstall.exe", "Uninstall.lst"}));
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("two"));
  EXPECT_EQ(ReadUninstallKey(Wide(product_)).strings[1], L"2.0");

  EXPECT_EQ(RunUninstallerSilently(), 0);
  EXPECT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));
  EXPECT_TRUE(fs::exists(target_.parent_path()));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A reinstall that fails (here at a damaged member, after it has written
// new contents over an earlier file) leaves the earlier install as it was:
// its files, its uninstaller and list, and its key, so that it still runs
// and still uninstalls.
TEST_F(ReferenceInstaller, AFailedReinstallLeavesTheEarlierInstallAsItWas) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("one")).Stored("Old\\b.txt", ToBytes("b")),
            ArchiveBuilder(), "1.0");
  ASSERT_EQ(RunInstallerSilently(), 0);
  dir_.Write(Utf8Of(fs::path("My Apps") / "Hello" / "Old" / "mine.txt"), ToBytes("mine"));
  const std::set<std::string> first_tree = TreeOf(target_);
  const Bytes first_list = ReadWholeFile(target_ / "Uninstall.lst");

  ArchiveBuilder first;
  first.Stored("a.txt", ToBytes("two")).Stored("New\\c.txt", ToBytes("c"));
  ArchiveBuilder second;
  AddLh5(second, "Old\\b.txt", RandomBytes(5000, 3));
  AddLh5(second, "z.bin", RandomBytes(5000, 4), 1);
  MakeSetup(first, second, "2.0");
  EXPECT_EQ(RunInstallerSilently(), 1);

  EXPECT_EQ(TreeOf(target_), first_tree);
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("one"));
  EXPECT_EQ(ReadWholeFile(target_ / "Old" / "b.txt"), ToBytes("b"));
  EXPECT_EQ(ReadWholeFile(target_ / "Uninstall.lst"), first_list);
  EXPECT_EQ(ReadUninstallKey(Wide(product_)).strings[1], L"1.0");

  EXPECT_EQ(RunUninstallerSilently(), 0);
  EXPECT_TRUE(DisappearsWithin(target_ / "Uninstall.exe", std::chrono::seconds(30)));
  EXPECT_EQ(TreeOf(target_), (std::set<std::string>{"Old", "Old/mine.txt"}));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// Upgrading while a program of the earlier install runs: Windows will not
// let a running program's file be overwritten, but it may be renamed. The
// earlier file is moved aside, the new one written, and the old one goes
// once it is free (at the next restart for an elevated run).
TEST_F(ReferenceInstaller, ReinstallReplacesAProgramThatIsRunning) {
  const Bytes program = ReadWholeFile(kProbe);
  MakeSetup(ArchiveBuilder().Stored("app.exe", program), ArchiveBuilder(), "1.0");
  ASSERT_EQ(RunInstallerSilently(), 0);
  SetEnvironmentVariableW(L"VSK_PROBE_SLEEP_MS", L"60000");
  std::wstring command = L"\"" + (target_ / "app.exe").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &running));
  SetEnvironmentVariableW(L"VSK_PROBE_SLEEP_MS", nullptr);
  CloseHandle(running.hThread);
  Sleep(500);

  Bytes upgraded = program;
  upgraded.push_back('2');
  MakeSetup(ArchiveBuilder().Stored("app.exe", upgraded), ArchiveBuilder(), "2.0");
  const int exit_code = RunInstallerSilently();
  TerminateProcess(running.hProcess, 0);
  WaitForSingleObject(running.hProcess, 10000);
  CloseHandle(running.hProcess);

  // The old program's file is left for the next restart to delete: 3010.
  EXPECT_EQ(exit_code, 3010);
  EXPECT_EQ(ReadWholeFile(target_ / "app.exe"), upgraded);
  EXPECT_EQ(ReadUninstallKey(Wide(product_)).strings[1], L"2.0");
}

// Every name that could write outside the install folder, name a device, be
// a second spelling of another member or take the uninstaller's own names is
// refused before anything is written, wherever it stands (here behind a good
// member).
TEST_F(ReferenceInstaller, RefusesUnsafeNamesBeforeWritingAnything) {
  const struct {
    const char* first;
    const char* second;
  } cases[] = {
      {"..\\evil.txt", nullptr},
      {"Data\\..\\..\\evil.txt", nullptr},
      {"C:\\evil.txt", nullptr},
      {"\\evil.txt", nullptr},
      {"Data\\.\\evil.txt", nullptr},
      {"Data\\\\evil.txt", nullptr},
      {"Data/../../evil.txt", nullptr},
      {"Data\\evil.txt:stream", nullptr},
      {"NUL", nullptr},
      {"Data\\con.txt", nullptr},
      {"COM1.log", nullptr},
      {"lpt9", nullptr},
      {"Data\\evil.", nullptr},
      {"Data\\evil ", nullptr},
      {"Data\\evil.txt", "DATA\\Evil.TXT"},
      {"Data\\evil.txt", "data"},
      {"Readme", "readme\\evil.txt"},
      {"uninstall.EXE", nullptr},
      {"Uninstall.lst", nullptr},
      {"UNINST~1.EXE", nullptr},  // the short name Windows may give Uninstall.exe
  };
  for (const auto& c : cases) {
    ArchiveBuilder first;
    first.Stored("Data\\good.txt", ToBytes("good"));
    first.Stored(c.first, ToBytes("planted"));
    ArchiveBuilder second;
    if (c.second != nullptr) second.Stored(c.second, ToBytes("again"));
    MakeSetup(first, second);

    EXPECT_EQ(RunInstallerSilently(), 1) << c.first;

    EXPECT_FALSE(fs::exists(target_.parent_path())) << c.first;
    EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found) << c.first;
  }
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename(), "evil.txt") << entry.path();
}

// A member that fails its checksum (here in the second block, after members
// of both archives were written) fails the install: what the run wrote goes,
// and the folders it made; a folder that was there before stays with the
// user's file in it.
TEST_F(ReferenceInstaller, ADamagedMemberRemovesWhatTheRunInstalled) {
  ArchiveBuilder first;
  AddLh5(first, "Docs\\Readme.txt", RandomBytes(5000, 7));
  ArchiveBuilder second;
  second.Stored("Data\\good.bin", RandomBytes(900, 8));
  AddLh5(second, "Data\\bad.bin", RandomBytes(5000, 9), 1);
  MakeSetup(first, second);

  EXPECT_EQ(RunInstallerSilently(), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "My Apps"));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);

  fs::create_directories(target_);
  dir_.Write(Utf8Of(fs::path("My Apps") / "Hello" / "mine.txt"), ToBytes("mine"));
  EXPECT_EQ(RunInstallerSilently(), 1);
  EXPECT_EQ(TreeOf(target_), (std::set<std::string>{"mine.txt"}));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A byte of the second block changed after stamping, in its second 1 MiB
// piece: the members before it are written, then the piece fails its digest
// and the run undoes everything.
TEST_F(ReferenceInstaller, AChangedPieceOfTheSecondBlockUndoesTheRun) {
  ArchiveBuilder first;
  first.Stored("a.txt", ToBytes("a"));
  ArchiveBuilder second;
  second.Stored("Data\\big.bin", RandomBytes(1500000, 11));
  MakeSetup(first, second);
  Bytes setup = ReadWholeFile(setup_);
  setup[setup.size() - 1000] ^= 1;
  dir_.Write("Setup.exe", setup);

  EXPECT_EQ(RunInstallerSilently(), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "My Apps"));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A download cut inside its second block fails before anything is written.
TEST_F(ReferenceInstaller, ACutSetupFailsWithNothingInstalled) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")),
            ArchiveBuilder().Stored("b.txt", Bytes(4000, 'b')));
  const Bytes setup = ReadWholeFile(setup_);
  dir_.Write("Setup.exe", std::span(setup).first(setup.size() - 100));

  EXPECT_EQ(RunInstallerSilently(), 1);
  EXPECT_FALSE(fs::exists(dir_.path() / "My Apps"));
}

// A caller of Setup.exe adds its own arguments behind the launcher's. A
// second "/SOURCE=" and "/DATA=" among them must not choose what an
// elevated installer installs, and a typo must not pass as understood: the
// whole line is refused (1639) before anything is read or written.
TEST_F(ReferenceInstaller, RefusesASecondSourceOrAnUnknownSwitch) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("the vendor's")), ArchiveBuilder());
  const std::string vendor_setup = Utf8Of(dir_.path() / "Vendor Setup.exe");
  const std::string vendor_data = Utf8Of(dir_.path() / "vendor.vsk");
  fs::copy_file(setup_, vendor_setup);
  fs::copy_file(data_, vendor_data);
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("planted")), ArchiveBuilder());
  const std::string source = "/SOURCE=" + vendor_setup;
  const std::string data = "/DATA=" + vendor_data;
  const std::string target = "/D=" + Utf8Of(target_);
  const std::vector<std::string> lines[] = {
      {source, data, "/S", "/SOURCE=" + Utf8Of(setup_), "/DATA=" + data_, target},
      {source, data, "/S", "/SILENT", target},
      {source, data, "/S", "/UNINSTALL", target},
  };
  for (const auto& line : lines) {
    EXPECT_EQ(RunProcess(kInstaller, line, dir_.path().string()).exit_code, 1639) << line[3];
    const Bytes installed =
        fs::exists(target_ / "a.txt") ? ReadWholeFile(target_ / "a.txt") : Bytes();
    EXPECT_FALSE(fs::exists(target_.parent_path()))
        << line[3] << ": installed \"" << std::string(installed.begin(), installed.end()) << "\"";
  }
}

// "/CLEANUP=" is how the uninstaller's clean-up copy is told what to delete.
// Named by a caller, another product's uninstaller (here beside a file of
// its own) must survive: the switch takes inherited handles only, and only
// the uninstaller's own role takes it at all.
TEST_F(ReferenceInstaller, CleanUpDeletesNoUninstallerItIsNamed) {
  const fs::path other = dir_.path() / "Other" / "App";
  fs::create_directories(other);
  const std::string uninstaller = Utf8Of(other / "Uninstall.exe");
  dir_.Write(Utf8Of(fs::path("Other") / "App" / "Uninstall.exe"), ToBytes("another product's"));
  const fs::path as_uninstaller = dir_.path() / "Mine" / "Uninstall.exe";
  fs::create_directories(as_uninstaller.parent_path());
  fs::copy_file(kInstaller, as_uninstaller);

  EXPECT_EQ(RunProcess(kInstaller, {"/CLEANUP=" + uninstaller}, dir_.path().string()).exit_code,
            1639);
  EXPECT_EQ(RunProcess(Utf8Of(as_uninstaller), {"/CLEANUP=" + uninstaller}, dir_.path().string())
                .exit_code,
            1639);
  // Handle values that are no handles of this uninstaller delete nothing.
  EXPECT_EQ(RunProcess(Utf8Of(as_uninstaller), {"/CLEANUP=4,8,12"}, dir_.path().string()).exit_code,
            1);
  EXPECT_EQ(ReadWholeFile(other / "Uninstall.exe"), ToBytes("another product's"));
}

// An elevated install writes only where nobody but the administrators (and
// the user running it) can change what it writes: a target folder that
// others may write (here Everyone), in which they could swap a folder for a
// link or replace a program that all users then run, is refused before
// anything is written. (Links themselves Wine cannot make: see
// InstallerFolderRights in test_installer_parts.cpp.)
TEST_F(ReferenceInstaller, AnElevatedInstallRefusesATargetOthersCanChange) {
  if (!RunsElevated()) GTEST_SKIP() << "needs an elevated run, as under Wine";
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")), ArchiveBuilder());
  fs::create_directories(target_);
  LetEveryoneChange(target_);

  EXPECT_EQ(RunInstallerSilently(), 1);
  EXPECT_EQ(TreeOf(target_), std::set<std::string>());
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// The uninstall list names what an elevated uninstaller deletes: one that
// others could have rewritten is not followed, and nothing is removed.
TEST_F(ReferenceInstaller, AnElevatedUninstallRefusesAListOthersCanChange) {
  if (!RunsElevated()) GTEST_SKIP() << "needs an elevated run, as under Wine";
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")), ArchiveBuilder());
  ASSERT_EQ(RunInstallerSilently(), 0);
  LetEveryoneChange(target_ / "Uninstall.lst");

  EXPECT_EQ(RunUninstallerSilently(), 1);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("a"));
  EXPECT_TRUE(fs::exists(target_ / "Uninstall.exe"));
  EXPECT_TRUE(ReadUninstallKey(Wide(product_)).found);
}

// `command`, then "/HANDLES=" with `inherited` (opened here for reading,
// inheritable, held denying writers as a launcher holds them), then `rest`;
// its exit code.
int RunWithHandles(std::wstring command, const std::vector<std::string>& inherited,
                   const std::wstring& rest) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  std::vector<HANDLE> handles;
  for (const std::string& path : inherited) {
    handles.push_back(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    command += (handles.size() == 1 ? L" /HANDLES=" : L",") +
               std::to_wstring(reinterpret_cast<std::uintptr_t>(handles.back()));
  }
  command += rest;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  DWORD exit_code = 99;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (const HANDLE handle : handles)
    CloseHandle(handle);
  return static_cast<int>(exit_code);
}

// With "/HANDLES=" the installer reads the files the launcher holds, not
// whatever the names lead to by the time it reads: an archive copy named
// by a path that now leads elsewhere is not used, and a setup whose name
// no longer leads to the held file (where the version information is read
// by name) is refused.
TEST_F(ReferenceInstaller, ReadsTheFilesTheLauncherHoldsNotTheirNames) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("held")),
            ArchiveBuilder().Stored("b.txt", ToBytes("held")));
  const std::string held_setup = Utf8Of(dir_.path() / "Held Setup.exe");
  const std::string held_data = Utf8Of(dir_.path() / "held.vsk");
  fs::copy_file(setup_, held_setup);
  fs::copy_file(data_, held_data);
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("named")),
            ArchiveBuilder().Stored("b.txt", ToBytes("named")));
  const std::wstring start = L"\"" + Wide(kInstaller) + L"\" \"/SOURCE=";
  const std::wstring target = L" /S \"/D=" + Wide(Utf8Of(target_)) + L"\"";

  EXPECT_EQ(RunWithHandles(start + Wide(held_setup) + L"\" \"/DATA=" + Wide(data_) + L"\"",
                           {held_setup, held_data}, target),
            0);
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("held"));
  EXPECT_EQ(ReadWholeFile(target_ / "b.txt"), ToBytes("held"));
  EXPECT_EQ(RunUninstallerSilently(), 0);
  ASSERT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));

  EXPECT_EQ(RunWithHandles(start + Wide(Utf8Of(setup_)) + L"\" \"/DATA=" + Wide(data_) + L"\"",
                           {held_setup, held_data}, target),
            1);
  EXPECT_FALSE(fs::exists(target_));
}

// Without /D= the product goes where its version information says: under
// %LOCALAPPDATA%\Programs for a user's install, %ProgramFiles%\<Publisher>
// for an elevated one.
TEST_F(ReferenceInstaller, InstallsIntoTheDefaultFolderWithoutD) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")), ArchiveBuilder());
  ASSERT_EQ(RunProcess(kInstaller, {"/SOURCE=" + Utf8Of(setup_), "/DATA=" + data_, "/S"},
                       dir_.path().string())
                .exit_code,
            0);

  const UninstallKey key = ReadUninstallKey(Wide(product_));
  ASSERT_TRUE(key.found);
  wchar_t local[MAX_PATH] = {};
  wchar_t program_files[MAX_PATH] = {};
  GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  GetEnvironmentVariableW(L"ProgramFiles", program_files, MAX_PATH);
  const std::set<std::wstring> expected = {
      std::wstring(local) + L"\\Programs\\" + Wide(product_),
      std::wstring(program_files) + L"\\Varnskell Test Works\\" + Wide(product_)};
  const std::wstring location = key.strings[3];
  EXPECT_TRUE(expected.contains(location)) << Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(location.data()), location.size()));
  EXPECT_EQ(ReadWholeFile(fs::path(location) / "a.txt"), ToBytes("a"));

  EXPECT_EQ(RunProcess(Utf8Of(fs::path(location) / "Uninstall.exe"), {"/S"}, dir_.path().string())
                .exit_code,
            0);
  EXPECT_TRUE(DisappearsWithin(fs::path(location), std::chrono::seconds(30)));
  // The publisher's folder that the install made in Program Files goes too,
  // once it is empty.
  if (location.starts_with(program_files)) {
    EXPECT_TRUE(DisappearsWithin(fs::path(location).parent_path(), std::chrono::seconds(5)));
  }
}

// A registry value as it is stored, and its type; empty when it is not there.
std::wstring ReadValue(HKEY root, const wchar_t* path, const wchar_t* name, DWORD* type = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD size = 0;
  DWORD kind = REG_NONE;
  std::wstring value;
  if (RegQueryValueExW(key, name, nullptr, &kind, nullptr, &size) == ERROR_SUCCESS) {
    value.resize(size / sizeof(wchar_t) + 1);
    RegQueryValueExW(key, name, nullptr, &kind, reinterpret_cast<BYTE*>(value.data()), &size);
    value.resize(wcsnlen(value.c_str(), size / sizeof(wchar_t)));
  }
  if (type != nullptr) *type = kind;
  RegCloseKey(key);
  return value;
}

std::wstring KnownFolderPath(const GUID& id) {
  wchar_t* path = nullptr;
  std::wstring folder;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = path;
  CoTaskMemFree(path);
  return folder;
}

// Where a link points, read through the shell's own link object.
std::wstring LinkTarget(const fs::path& link) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell_link = nullptr;
  IPersistFile* file = nullptr;
  wchar_t target[MAX_PATH] = {};
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       reinterpret_cast<void**>(&shell_link)) == S_OK) {
    if (shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK &&
        file->Load(link.wstring().c_str(), STGM_READ) == S_OK) {
      shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    }
    if (file != nullptr) file->Release();
    shell_link->Release();
  }
  return target;
}

std::string TextOf(const fs::path& file) {
  if (!fs::exists(file)) return "(no " + Utf8Of(file) + ")";
  const Bytes bytes = ReadWholeFile(file);
  return {bytes.begin(), bytes.end()};
}

// A product with a Setup.ini: a required program, plug-ins and disabled
// extras as components, a file no component names, shortcuts and a PATH
// entry for the user. The user's PATH is saved and put back around each
// test, and is made longer than 2048 characters (with a variable in it)
// while the test runs.
class ReferenceInstallerWithSettings : public ReferenceInstaller {
 protected:
  static constexpr wchar_t kEnvironment[] = L"Environment";

  void SetUp() override {
    saved_path_ = ReadValue(HKEY_CURRENT_USER, kEnvironment, L"Path", &saved_type_);
    long_path_ = L"%SystemRoot%\\Vsk Long Path Test";
    for (int i = 0; long_path_.size() <= 2100; ++i)
      long_path_ += L";C:\\Some Tool " + std::to_wstring(i) + L"\\bin";
    WritePath(long_path_, REG_EXPAND_SZ);
  }

  void TearDown() override {
    if (saved_type_ == REG_NONE) {
      HKEY key = nullptr;
      RegOpenKeyExW(HKEY_CURRENT_USER, kEnvironment, 0, KEY_SET_VALUE, &key);
      RegDeleteValueW(key, L"Path");
      RegCloseKey(key);
    } else {
      WritePath(saved_path_, saved_type_);
    }
    std::error_code ignored;
    fs::remove_all(StartMenuFolder(), ignored);
    ReferenceInstaller::TearDown();
  }

  static void WritePath(const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironment, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  std::string Settings() const {
    return "display_name = " + product_ + " Deluxe\n" +
           "display_icon = bin\\app.exe,0\n"
           "url_info_about = https://example.com\n"
           "help_link = https://example.com/help\n"
           "contact = support@example.com\n"
           "start_menu_folder = " +
           product_ +
           "\n"
           "shortcut = bin/app.exe | App\n"
           "modify_path = bin\n"
           "path_default = user\n"
           "[component app]\nflags = required\nmember = bin\\app.exe\n"
           "[component plugins]\ndisplay_name = Plug-ins\n"
           "member = plugins\\a.dll\nmember = plugins\\b.dll\n"
           "[component extras]\nflags = disabled\nmember = extras\\x.txt\n";
  }

  void MakeProduct(const std::string& settings) {
    ArchiveBuilder first;
    first.Stored("Installer\\Setup.ini", ToBytes(settings));
    first.Stored("bin\\app.exe", ToBytes("app")).Stored("docs\\readme.txt", ToBytes("readme"));
    ArchiveBuilder second;
    second.Stored("plugins\\a.dll", ToBytes("a")).Stored("plugins\\b.dll", ToBytes("b"));
    second.Stored("extras\\x.txt", ToBytes("x"));
    MakeSetup(first, second);
  }

  // The installer as the launcher starts it, with the user's `switches`
  // (/D= last when one is given).
  int RunInstaller(const std::vector<std::string>& switches) {
    std::vector<std::string> line = {"/SOURCE=" + Utf8Of(setup_), "/DATA=" + data_};
    line.insert(line.end(), switches.begin(), switches.end());
    return RunProcess(kInstaller, line, dir_.path().string()).exit_code;
  }

  fs::path StartMenuFolder() const {
    return fs::path(KnownFolderPath(RunsElevated() ? FOLDERID_CommonPrograms : FOLDERID_Programs)) /
           Wide(product_);
  }

  std::wstring UserPath(DWORD* type = nullptr) const {
    return ReadValue(HKEY_CURRENT_USER, kEnvironment, L"Path", type);
  }

  std::wstring KeyValue(const wchar_t* name) const {
    const std::wstring path = kUninstallKeys + Wide(product_);
    const std::wstring value = ReadValue(HKEY_CURRENT_USER, path.c_str(), name);
    return value.empty() ? ReadValue(HKEY_LOCAL_MACHINE, path.c_str(), name) : value;
  }

  std::wstring saved_path_;
  DWORD saved_type_ = REG_NONE;
  std::wstring long_path_;
};

// /S takes every default: the required and the enabled components and what
// no component names, the Start-menu shortcuts, the user's PATH entry
// (appended to a PATH longer than 2048 characters, which stays whole and
// REG_EXPAND_SZ), the key's values; /LOG= says what was done. Uninstalling
// removes exactly that: the links, their folder, the PATH entry and no other
// part of the PATH, the key.
TEST_F(ReferenceInstallerWithSettings, SilentInstallTakesTheDefaultsAndUninstallTakesThemBack) {
  MakeProduct(Settings());
  const fs::path log = dir_.path() / "setup log.txt";
  ASSERT_EQ(RunInstaller({"/S", "/LOG=" + Utf8Of(log), "/D=" + Utf8Of(target_)}), 0) << TextOf(log);

  EXPECT_EQ(TreeOf(target_), (std::set<std::string>{"bin", "bin/app.exe", "docs", "docs/readme.txt",
                                                    "plugins", "plugins/a.dll", "plugins/b.dll",
                                                    "Uninstall.exe", "Uninstall.lst"}));
  const std::wstring target = Wide(Utf8Of(target_));
  const fs::path menu = StartMenuFolder();
  EXPECT_EQ(TreeOf(menu), (std::set<std::string>{"App.lnk", "Uninstall " + product_ + ".lnk"}));
  EXPECT_EQ(LinkTarget(menu / "App.lnk"), target + L"\\bin\\app.exe");
  EXPECT_EQ(LinkTarget(menu / ("Uninstall " + product_ + ".lnk")), target + L"\\Uninstall.exe");
  DWORD type = REG_NONE;
  EXPECT_EQ(UserPath(&type), long_path_ + L";" + target + L"\\bin");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  const struct {
    const wchar_t* name;
    std::wstring value;
  } values[] = {
      {L"DisplayName", Wide(product_) + L" Deluxe"},
      {L"DisplayIcon", target + L"\\bin\\app.exe,0"},
      {L"URLInfoAbout", L"https://example.com"},
      {L"HelpLink", L"https://example.com/help"},
      {L"Contact", L"support@example.com"},
      {L"DisplayVersion", L"2.5.1"},
      {L"InstallLocation", target},
  };
  for (const auto& v : values)
    EXPECT_EQ(KeyValue(v.name), v.value) << WideToUtf8(v.name);
  const std::string text = TextOf(log);
  for (const std::string& line :
       {"Installed: " + Utf8Of(target_ / "plugins" / "b.dll") + "\r\n",
        "Created the shortcut: " + Utf8Of(menu / "App.lnk") + "\r\n",
        "Added to the user's PATH: " + Utf8Of(target_ / "bin") + "\r\n",
        std::string("Registered: "), std::string("Done: exit code 0\r\n")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Installed again: the PATH entry is there once, the links stay.
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 0);
  EXPECT_EQ(UserPath(), long_path_ + L";" + target + L"\\bin");
  EXPECT_EQ(LinkTarget(menu / "App.lnk"), target + L"\\bin\\app.exe");
  // Another program appends its own entry after ours: it stays.
  WritePath(UserPath() + L";C:\\Later Tool", REG_EXPAND_SZ);

  EXPECT_EQ(RunUninstallerSilently(), 0);
  EXPECT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_EQ(UserPath(&type), long_path_ + L";C:\\Later Tool");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// /COMPONENTS= installs exactly the components it names, the required ones
// and what no component names; an id the setup has not is refused (1639)
// before anything is written, and so is a malformed Setup.ini (1).
TEST_F(ReferenceInstallerWithSettings, ComponentsChooseTheFilesAndBadInputChangesNothing) {
  MakeProduct(Settings());
  ASSERT_EQ(RunInstaller({"/COMPONENTS=extras", "/S", "/D=" + Utf8Of(target_)}), 0);
  EXPECT_EQ(TreeOf(target_),
            (std::set<std::string>{"bin", "bin/app.exe", "docs", "docs/readme.txt", "extras",
                                   "extras/x.txt", "Uninstall.exe", "Uninstall.lst"}));
  ASSERT_EQ(RunUninstallerSilently(), 0);
  ASSERT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));

  EXPECT_EQ(RunInstaller({"/S", "/COMPONENTS=plugins,nope", "/D=" + Utf8Of(target_)}), 1639);
  MakeProduct(Settings() + "flags = disabled\n[component extras]\n");
  const fs::path log = dir_.path() / "refused.log";
  EXPECT_EQ(RunInstaller({"/S", "/LOG=" + Utf8Of(log), "/D=" + Utf8Of(target_)}), 1);
  EXPECT_NE(TextOf(log).find("Line 20"), std::string::npos) << TextOf(log);

  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(fs::exists(StartMenuFolder()));
  EXPECT_EQ(UserPath(), long_path_);
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A run that fails after it changed the shell (here at the uninstaller's
// link, where a folder of that name stands) takes back the links and the
// PATH entry it added, and leaves what was there before.
TEST_F(ReferenceInstallerWithSettings, AFailureTakesBackTheShortcutsAndThePathEntry) {
  MakeProduct(Settings());
  const fs::path in_the_way = StartMenuFolder() / ("Uninstall " + product_ + ".lnk");
  fs::create_directories(in_the_way);

  EXPECT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 1);
  EXPECT_EQ(TreeOf(StartMenuFolder()), std::set<std::string>{in_the_way.filename().string()});
  EXPECT_EQ(UserPath(), long_path_);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// A new version finds the earlier one through its key: without /D= it goes
// into the folder the user chose then, and the files the new version no
// longer has go.
TEST_F(ReferenceInstallerWithSettings, AnUpgradeGoesWhereTheEarlierVersionIs) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("one")).Stored("old.txt", ToBytes("old")),
            ArchiveBuilder(), "1.0");
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 0);
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("two")).Stored("new.txt", ToBytes("new")),
            ArchiveBuilder(), "1.10");
  ASSERT_EQ(RunInstaller({"/S"}), 0);

  EXPECT_EQ(TreeOf(target_),
            (std::set<std::string>{"a.txt", "new.txt", "Uninstall.exe", "Uninstall.lst"}));
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("two"));
  EXPECT_EQ(KeyValue(L"DisplayVersion"), L"1.10");
  EXPECT_EQ(KeyValue(L"InstallLocation"), Wide(Utf8Of(target_)));
}

// An older version's uninstaller, run after a newer version was installed
// elsewhere, removes its own files but leaves the newer version's key and
// files; an older setup is refused (1638) and changes nothing, unless
// /ALLOWDOWNGRADE says otherwise.
TEST_F(ReferenceInstallerWithSettings, AnOlderVersionNeverReplacesOrUnregistersANewerOne) {
  const fs::path old_folder = dir_.path() / "Old Place";
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("one")), ArchiveBuilder(), "1.9");
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(old_folder)}), 0);
  const std::string old_setup = Utf8Of(dir_.path() / "Old Setup.exe");
  const std::string old_data = Utf8Of(dir_.path() / "old.vsk");
  fs::copy_file(setup_, old_setup);
  fs::copy_file(data_, old_data);
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("two")), ArchiveBuilder(), "1.10");
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 0);

  EXPECT_EQ(
      RunProcess(Utf8Of(old_folder / "Uninstall.exe"), {"/S"}, dir_.path().string()).exit_code, 0);
  EXPECT_TRUE(DisappearsWithin(old_folder, std::chrono::seconds(30)));
  EXPECT_EQ(KeyValue(L"DisplayVersion"), L"1.10");
  EXPECT_EQ(KeyValue(L"InstallLocation"), Wide(Utf8Of(target_)));
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("two"));

  const std::set<std::string> tree = TreeOf(target_);
  const Bytes list = ReadWholeFile(target_ / "Uninstall.lst");
  const std::vector<std::string> downgrade = {"/SOURCE=" + old_setup, "/DATA=" + old_data, "/S",
                                              "/D=" + Utf8Of(target_)};
  EXPECT_EQ(RunProcess(kInstaller, downgrade, dir_.path().string()).exit_code, 1638);
  EXPECT_EQ(TreeOf(target_), tree);
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("two"));
  EXPECT_EQ(ReadWholeFile(target_ / "Uninstall.lst"), list);
  EXPECT_EQ(KeyValue(L"DisplayVersion"), L"1.10");

  EXPECT_EQ(RunProcess(kInstaller,
                       {"/SOURCE=" + old_setup, "/DATA=" + old_data, "/ALLOWDOWNGRADE", "/S",
                        "/D=" + Utf8Of(target_)},
                       dir_.path().string())
                .exit_code,
            0);
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("one"));
  EXPECT_EQ(KeyValue(L"DisplayVersion"), L"1.9");
}

// A vendor moving from another installer names its key: its quiet uninstall
// runs first (here an earlier product installed by this installer under
// another name); one that fails stops the setup before anything is written.
// Makes `key` under `root` with a QuietUninstallString of `command`.
void SetQuietUninstall(HKEY root, const std::wstring& key, const std::wstring& command) {
  HKEY opened = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(opened, L"QuietUninstallString", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
}

TEST_F(ReferenceInstallerWithSettings, MigrationRunsTheOtherInstallersQuietUninstallFirst) {
  std::string other = product_ + " Other";
  const std::wstring other_key = kUninstallKeys + Wide(other);
  const fs::path other_folder = dir_.path() / "Other";
  std::swap(product_, other);
  MakeSetup(ArchiveBuilder().Stored("old.txt", ToBytes("old")), ArchiveBuilder(), "0.9");
  std::swap(product_, other);
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(other_folder)}), 0);
  ASSERT_TRUE(ReadUninstallKey(Wide(other)).found);

  MakeSetup(ArchiveBuilder()
                .Stored("Installer\\Setup.ini", ToBytes("migrate_uninstall_key = " + other + "\n"))
                .Stored("a.txt", ToBytes("a")),
            ArchiveBuilder());
  ASSERT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 0);
  EXPECT_TRUE(DisappearsWithin(other_folder, std::chrono::seconds(30)));
  EXPECT_FALSE(ReadUninstallKey(Wide(other)).found);
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("a"));
  ASSERT_EQ(RunUninstallerSilently(), 0);
  ASSERT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));

  // An uninstall that fails.
  SetQuietUninstall(HKEY_LOCAL_MACHINE, other_key, L"C:\\windows\\system32\\cmd.exe /c exit 3");
  EXPECT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 1);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
  EXPECT_TRUE(ReadUninstallKey(Wide(other)).found);
  DeleteUninstallKey(Wide(other));
}

// The user's own uninstall keys (HKEY_CURRENT_USER) can be written by any
// program the user runs: an elevated run never starts a command from there,
// or that program would run with the administrator's rights.
TEST_F(ReferenceInstallerWithSettings, AnElevatedMigrationRunsNothingFromTheUsersKeys) {
  if (!RunsElevated()) GTEST_SKIP() << "needs an elevated run";
  const std::string other = product_ + " Planted";
  const std::wstring other_key = kUninstallKeys + Wide(other);
  const fs::path marker = dir_.path() / "ran elevated.txt";
  SetQuietUninstall(
      HKEY_CURRENT_USER, other_key,
      L"C:\\windows\\system32\\cmd.exe /c echo planted> \"" + marker.wstring() + L"\"");
  MakeSetup(ArchiveBuilder()
                .Stored("Installer\\Setup.ini", ToBytes("migrate_uninstall_key = " + other + "\n"))
                .Stored("a.txt", ToBytes("a")),
            ArchiveBuilder());
  EXPECT_EQ(RunInstaller({"/S", "/D=" + Utf8Of(target_)}), 0);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(ReadWholeFile(target_ / "a.txt"), ToBytes("a"));
  RegDeleteKeyW(HKEY_CURRENT_USER, other_key.c_str());
  ASSERT_EQ(RunUninstallerSilently(), 0);
}

// The installer with its window, started as the launcher starts it (without
// /S), on the display the test runs on. The cases that need one are named
// WithAWindow...: without a display they skip, and tests/e2e runs them once
// more on a virtual display (VSK_TEST_NEEDS_WINDOW), where a missing window
// fails them.
class InstallerWithAWindow {
 public:
  InstallerWithAWindow(const std::string& setup, const std::string& data, const std::string& target)
      : InstallerWithAWindow(L"\"" + Wide(kInstaller) + L"\" \"/SOURCE=" + Wide(setup) +
                             L"\" \"/DATA=" + Wide(data) + L"\" \"/D=" + Wide(target) + L"\"") {}
  explicit InstallerWithAWindow(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process) != 0;
    if (!started_) return;
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    process_id_ = process.dwProcessId;
  }
  ~InstallerWithAWindow() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }
  InstallerWithAWindow(const InstallerWithAWindow&) = delete;
  InstallerWithAWindow& operator=(const InstallerWithAWindow&) = delete;

  bool started() const { return started_; }

  // The installer's top-level window of `window_class` ("#32770" for a
  // message box), or nullptr once the installer has ended or after 60 s;
  // not `other`.
  HWND WaitForWindow(const wchar_t* window_class, HWND other = nullptr) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (HWND window = FindWindowExW(nullptr, nullptr, window_class, nullptr); window != nullptr;
           window = FindWindowExW(nullptr, window, window_class, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process_id_ && IsWindowVisible(window) && window != other) return window;
      }
      if (WaitForSingleObject(process_, 10) != WAIT_TIMEOUT) return nullptr;
    }
    return nullptr;
  }

  bool Running() const { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // The exit code once the installer has ended (within 60 s), else -1.
  int ExitCode() const {
    if (WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0) return -1;
    DWORD exit_code = 0;
    GetExitCodeProcess(process_, &exit_code);
    return static_cast<int>(exit_code);
  }

 private:
  bool started_ = false;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
};

bool RunOnAVirtualDisplay() {
  return GetEnvironmentVariableW(L"VSK_TEST_NEEDS_WINDOW", nullptr, 0) != 0;
}

// The text of a message box.
std::wstring MessageBoxText(HWND box) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(box, 0xFFFF, text, static_cast<int>(std::size(text)));
  return text;
}

#define SKIP_WITHOUT(window)                                                  \
  if ((window) == nullptr) {                                                  \
    ASSERT_FALSE(RunOnAVirtualDisplay()) << "the installer showed no window"; \
    GTEST_SKIP() << "no display: the installer showed no window";             \
  }

// The wizard's pages of a setup without settings (welcome, folder, ready),
// each taken with Next (IDOK): the install starts. The wizard's window, or
// nullptr when there is none.
HWND ClickThroughWizard(const InstallerWithAWindow& installer) {
  const HWND wizard = installer.WaitForWindow(L"#32770");
  if (wizard == nullptr) return nullptr;
  for (int page = 0; page < 3; ++page)
    PostMessageW(wizard, WM_COMMAND, IDOK, 0);
  return wizard;
}

// A run with its window installs through the wizard, which ends on its
// finish page (Next there closes it).
TEST_F(ReferenceInstaller, WithAWindowInstallsThroughTheWizard) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")),
            ArchiveBuilder().Stored("Data\\b.bin", RandomBytes(300000, 5)), "3.1");
  InstallerWithAWindow installer(Utf8Of(setup_), data_, Utf8Of(target_));
  ASSERT_TRUE(installer.started());
  const HWND wizard = ClickThroughWizard(installer);
  SKIP_WITHOUT(wizard);
  // Next is ignored while the progress page shows; on the finish page it ends.
  while (installer.Running()) {
    PostMessageW(wizard, WM_COMMAND, IDOK, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(installer.ExitCode(), 0);
  EXPECT_EQ(ReadWholeFile(target_ / "Data" / "b.bin"), RandomBytes(300000, 5));
  EXPECT_TRUE(ReadUninstallKey(Wide(product_)).found);
}

// A failure with the window open is reported in a message box, after the
// run has removed what it wrote.
TEST_F(ReferenceInstaller, WithAWindowReportsAFailureInAMessageBox) {
  ArchiveBuilder second;
  second.Stored("Data\\good.bin", RandomBytes(900, 8));
  AddLh5(second, "Data\\bad.bin", RandomBytes(5000, 9), 1);
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")), second);
  InstallerWithAWindow installer(Utf8Of(setup_), data_, Utf8Of(target_));
  ASSERT_TRUE(installer.started());
  const HWND wizard = ClickThroughWizard(installer);
  SKIP_WITHOUT(wizard);
  const HWND box = installer.WaitForWindow(L"#32770", wizard);
  ASSERT_NE(box, nullptr);
  const std::wstring text = MessageBoxText(box);
  EXPECT_TRUE(text.starts_with(L"Setup failed. Nothing was installed.")) << text.size();
  EXPECT_NE(text.find(L"Data\\bad.bin"), std::wstring::npos);
  EXPECT_FALSE(fs::exists(dir_.path() / "My Apps"));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(installer.ExitCode(), 1);
}

// Cancel (here the window's close box, confirmed) stops the install between
// two slices of a large member and removes what the run wrote, with no
// message.
TEST_F(ReferenceInstaller, WithAWindowCancelRemovesWhatTheRunInstalled) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")),
            ArchiveBuilder().Stored("Big\\big.bin", Bytes(96 << 20, 'x')));
  InstallerWithAWindow installer(Utf8Of(setup_), data_, Utf8Of(target_));
  ASSERT_TRUE(installer.started());
  const HWND window = ClickThroughWizard(installer);
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  const HWND question = window != nullptr ? installer.WaitForWindow(L"#32770", window) : nullptr;
  if (question != nullptr) PostMessageW(question, WM_COMMAND, IDYES, 0);
  const int exit_code = installer.ExitCode();
  SKIP_WITHOUT(window);

  EXPECT_EQ(exit_code, 1602);
  EXPECT_FALSE(fs::exists(dir_.path() / "My Apps"));
  EXPECT_FALSE(ReadUninstallKey(Wide(product_)).found);
}

// Every file the name of which starts with "VSU" in `folder`, and every
// Uninstall.exe in a folder of such a name there: where the uninstaller's
// clean-up copy may be.
std::set<fs::path> CleanUpCopiesIn(const fs::path& folder) {
  std::set<fs::path> copies;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder / "VSU*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return copies;
  do {
    const fs::path path = folder / found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      copies.insert(path);
    } else if (GetFileAttributesW((path / "Uninstall.exe").c_str()) != INVALID_FILE_ATTRIBUTES) {
      copies.insert(path / "Uninstall.exe");
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return copies;
}

std::set<fs::path> CleanUpCopies() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::set<fs::path> copies = CleanUpCopiesIn(fs::temp_directory_path());
  copies.merge(CleanUpCopiesIn(fs::path(windows) / "Temp"));
  return copies;
}

// The uninstaller's copy that removes Uninstall.exe runs with the
// uninstaller's rights. While it runs (here while Uninstall.exe shows its
// last page, which the copy waits out) no other program may change it:
// it lies in a new folder of its own, which nobody may rename, and nobody
// may write, rename or delete its file.
TEST_F(ReferenceInstaller, WithAWindowTheUninstallersCopyIsHeldWhileItRuns) {
  MakeSetup(ArchiveBuilder().Stored("a.txt", ToBytes("a")), ArchiveBuilder());
  ASSERT_EQ(RunInstallerSilently(), 0);
  const std::set<fs::path> before = CleanUpCopies();
  InstallerWithAWindow uninstaller(L"\"" + (target_ / "Uninstall.exe").wstring() + L"\"");
  ASSERT_TRUE(uninstaller.started());
  // The wizard's confirmation page; Uninstall is its default button (IDOK).
  const HWND wizard = uninstaller.WaitForWindow(L"#32770");
  SKIP_WITHOUT(wizard);
  PostMessageW(wizard, WM_COMMAND, IDOK, 0);
  // The copy starts once everything else is removed, with the last page up.
  std::set<fs::path> copies;
  for (int tries = 0; tries < 300 && copies.empty(); ++tries) {
    Sleep(100);
    copies = CleanUpCopies();
    for (const fs::path& earlier : before)
      copies.erase(earlier);
  }
  ASSERT_EQ(copies.size(), 1u);
  const fs::path copy = *copies.begin();
  const fs::path folder = copy.parent_path();
  EXPECT_EQ(TreeOf(folder), std::set<std::string>{"Uninstall.exe"}) << folder;
  const HANDLE writer = CreateFileW(copy.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << copy;
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  const fs::path moved = folder.parent_path() / "moved away";
  EXPECT_FALSE(MoveFileW(copy.c_str(), (folder / "moved.exe").c_str())) << copy;
  EXPECT_FALSE(MoveFileW(folder.c_str(), moved.c_str())) << folder;
  MoveFileW(moved.c_str(), folder.c_str());

  PostMessageW(wizard, WM_COMMAND, IDOK, 0);  // Finish
  EXPECT_EQ(uninstaller.ExitCode(), 0);
  EXPECT_TRUE(DisappearsWithin(target_, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace vsk::test
