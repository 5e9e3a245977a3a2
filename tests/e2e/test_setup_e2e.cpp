// The real Setup.exe, stamped by vskarc.exe around a probe installer, run as
// a user would run it. This program is itself a Windows program: under Wine
// it shares the prefix (and so C:\windows) with the setups it starts.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <imagehlp.h>
#include <winver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.hpp"
#include "run_process.hpp"
#include "test_streams.hpp"
#include "vsk/encoders.hpp"
#include "vsk/unicode.hpp"

namespace vsk::test {
namespace {

namespace fs = std::filesystem;

std::string EnvironmentValue(const char* name);

// The launcher under test; VSK_E2E_SETUP names another (an older build, to
// watch an attack get through before its defence).
const std::string kSetup = [] {
  const std::string other = EnvironmentValue("VSK_E2E_SETUP");
  return other.empty() ? NativePath(SETUP_PATH) : other;
}();
const std::string kProbe = NativePath(PROBE_PATH);
const std::string kVskarc = NativePath(VSKARC_PATH);
const std::string kCanary = NativePath(CANARY_PATH);

std::string WindowsDirectory() {
  char directory[MAX_PATH + 1] = {};
  GetWindowsDirectoryA(directory, MAX_PATH);
  return directory;
}

std::string EnvironmentValue(const char* name) {
  char value[MAX_PATH + 1] = {};
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n < sizeof value ? std::string(value, n) : std::string();
}

// The probe's record: key=value lines; "arg" may repeat.
std::multimap<std::string, std::string> ReadProbeLog(const fs::path& path) {
  std::multimap<std::string, std::string> record;
  const Bytes bytes = ReadWholeFile(path);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) record.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return record;
}

std::string One(const std::multimap<std::string, std::string>& record, const std::string& key) {
  const auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

std::wstring Wide(const std::string& utf8) {
  return Utf8ToWide(utf8).value_or(L"");
}

std::uint64_t NowFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

class SetupEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = dir_.path() / "Temp Dir";
    fs::create_directories(temp_);
    fs::create_directories(dir_.path() / "Setup Dir");
    installer_in_windows_ = fs::path(WindowsDirectory()) / "Varnskell.exe";
    windows_temp_ = fs::path(WindowsDirectory()) / "temp";
    RemoveOwnFolders();
    std::error_code ignored;
    fs::remove(installer_in_windows_, ignored);
    saved_tmp_ = EnvironmentValue("TMP");
    saved_temp_ = EnvironmentValue("TEMP");
    SetEnvironmentVariableA("TMP", temp_.string().c_str());
    SetEnvironmentVariableA("TEMP", temp_.string().c_str());
    SetEnvironmentVariableA("VSK_PROBE_LOG", ProbeLog().string().c_str());
    SetEnvironmentVariableA("VSK_PROBE_SLEEP_MS", "0");
    SetEnvironmentVariableA("VSK_PROBE_EXIT", "0");
    probe_ = ReadWholeFile(kProbe);
    ASSERT_FALSE(probe_.empty()) << kProbe;
  }

  void TearDown() override {
    SetEnvironmentVariableA("TMP", saved_tmp_.c_str());
    SetEnvironmentVariableA("TEMP", saved_temp_.c_str());
    std::error_code ignored;
    fs::remove_all(installer_in_windows_, ignored);
  }

  fs::path ProbeLog() const { return dir_.path() / "probe.log"; }

  // The first archive: the probe as an LH5 member, plus a stored readme.
  Bytes FirstArchive(std::string_view installer_name = "Installer\\Varnskell.exe",
                     std::int32_t checksum_delta = 0) const {
    return ArchiveOf(probe_, installer_name, checksum_delta);
  }
  static Bytes ArchiveOf(const Bytes& program,
                         std::string_view installer_name = "Installer\\Varnskell.exe",
                         std::int32_t checksum_delta = 0) {
    const Bytes packed = EncodeLH5(program);
    return ArchiveBuilder()
        .Stored("Readme.txt", ToBytes("read me first"))
        .Raw(MakeEntry(kMethodLH5, static_cast<std::int32_t>(program.size()),
                       ByteSum(program) + checksum_delta),
             installer_name, packed)
        .Build();
  }
  // Another program's installer: the probe with bytes of its own appended,
  // so that it runs and records like the probe but is told apart by its
  // bytes.
  Bytes AttackerProgram() const {
    Bytes program = probe_;
    const Bytes tail = ToBytes("the attacker's own code");
    program.insert(program.end(), tail.begin(), tail.end());
    return program;
  }

  // What the launcher created in the temporary directories or the Windows
  // directory and left there: archive copies, folders and installers.
  std::vector<std::string> LeftBehind() const {
    std::vector<std::string> left;
    for (const fs::path& folder : {temp_, windows_temp_}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("VSK") || name == "Varnskell.exe") left.push_back(name);
      }
    }
    if (fs::exists(installer_in_windows_)) left.push_back(installer_in_windows_.string());
    return left;
  }
  // Folders of an elevated launcher's own that an earlier run (or a
  // restart that never comes, under Wine) left in the Windows directory's
  // Temp folder.
  void RemoveOwnFolders() const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(windows_temp_, ignored)) {
      if (entry.path().filename().string().starts_with("VSK")) fs::remove_all(entry, ignored);
    }
  }

  // Stamps the launcher with `first` and a small second archive.
  std::string Stamp(const Bytes& first, const std::string& name = "My Setup.exe") {
    const std::string first_path = dir_.Write("first.vsk", first);
    const std::string second_path =
        dir_.Write("second.vsk", ArchiveBuilder().Stored("data.bin", Bytes(1000, 3)).Build());
    const std::string out = (dir_.path() / "Setup Dir" / name).string();
    const auto r =
        RunProcess(kVskarc, {"stamp", kSetup, first_path, second_path, "-o", out, "--force"},
                   dir_.path().string());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }

  ProcessResult RunSetup(const std::string& setup) {
    return RunProcess(setup, {"--for-the-installer", "two words"}, dir_.path().string());
  }

  TempDir dir_;
  std::string saved_tmp_;
  std::string saved_temp_;
  fs::path temp_;
  fs::path installer_in_windows_;
  fs::path windows_temp_;
  Bytes probe_;
};

// An elevated launcher's own folder: a new folder in the Windows
// directory's Temp folder, never the user's temporary directory (named by
// an environment the user sets) nor the Windows directory itself. (Wine
// runs every program elevated.)
bool IsInAFolderOfItsOwn(const fs::path& file, std::string_view name) {
  const fs::path folder = file.parent_path();
  return SameMemberName(folder.parent_path().string(),
                        (fs::path(WindowsDirectory()) / "temp").string()) &&
         folder.filename().string().starts_with("VSK") &&
         SameMemberName(file.filename().string(), std::string(name));
}

std::vector<std::string> ArgsOf(const std::multimap<std::string, std::string>& record) {
  std::vector<std::string> args;
  for (auto [it, end] = record.equal_range("arg"); it != end; ++it)
    args.push_back(it->second);
  return args;
}

// The setup's own arguments follow the switches, as the setup was given
// them (RunSetup passes two, one of them quoted). The installer gets the
// setup and the archive copy by path and through the handles it inherits,
// and the setup ends with its exit code.
TEST_F(SetupEndToEnd, StartsTheInstallerWithSourceDataAndItsOwnArgumentsAndWaits) {
  const Bytes first = FirstArchive();
  const std::string setup = Stamp(first);
  SetEnvironmentVariableA("VSK_PROBE_SLEEP_MS", "1500");
  SetEnvironmentVariableA("VSK_PROBE_EXIT", "7");
  const std::uint64_t launched = NowFileTime();
  const auto started_at = std::chrono::steady_clock::now();
  const auto r = RunSetup(setup);
  const auto elapsed = std::chrono::steady_clock::now() - started_at;
  EXPECT_EQ(r.exit_code, 7);                            // the installer's
  EXPECT_GE(elapsed, std::chrono::milliseconds(1400));  // it waited for the installer

  const auto record = ReadProbeLog(ProbeLog());
  ASSERT_FALSE(record.empty()) << "the installer did not run";
  const fs::path module = One(record, "module");
  EXPECT_TRUE(IsInAFolderOfItsOwn(module, "Varnskell.exe")) << module;
  EXPECT_EQ(One(record, "argc"), "6");
  const std::vector<std::string> args = ArgsOf(record);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_TRUE(SameMemberName(args[0], "/SOURCE=" + setup)) << args[0];
  ASSERT_TRUE(args[1].starts_with("/DATA=")) << args[1];
  EXPECT_TRUE(SameMemberName(fs::path(args[1].substr(6)).parent_path().string(),
                             module.parent_path().string()))
      << args[1];
  EXPECT_TRUE(IsInAFolderOfItsOwn(args[1].substr(6), "VSKDATA.tmp")) << args[1];
  EXPECT_TRUE(args[2].starts_with("/HANDLES=")) << args[2];
  EXPECT_EQ(args[3], "--for-the-installer");
  EXPECT_EQ(args[4], "two words");
  EXPECT_TRUE(One(record, "cmdline").ends_with(" --for-the-installer \"two words\""))
      << One(record, "cmdline");
  // The installer read exactly the first archive through "/DATA=", denying
  // writers as the engine does, and the setup and the copy through the
  // handles; it ran as the probe. Nobody could open either file for
  // writing while it ran.
  EXPECT_EQ(One(record, "data_copy"), "ok");
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".data"), first);
  EXPECT_EQ(One(record, "setup_handle_copy"), "ok");
  EXPECT_EQ(One(record, "data_handle_copy"), "ok");
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".setup_handle"), ReadWholeFile(setup));
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".data_handle"), first);
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".module"), probe_);
  EXPECT_EQ(One(record, "data_writable"), "0");
  EXPECT_EQ(One(record, "module_writable"), "0");
  // It ran in its own folder, not in the folder the setup was started from.
  EXPECT_TRUE(SameMemberName(One(record, "cwd"), module.parent_path().string()))
      << One(record, "cwd");
  // The files and their folder are gone once the installer has ended.
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});

  const double to_installer_ms =
      static_cast<double>(std::stoull(One(record, "started")) - launched) / 10000.0;
  std::printf("launcher start to installer start: %.0f ms\n", to_installer_ms);
  RecordProperty("launcher_to_installer_ms", static_cast<int>(to_installer_ms));
}

// Deployment tools read the setup's exit code: it is the installer's,
// whatever that is (VSK_E2E_SETUP naming an older launcher shows 0 for
// every one of them).
TEST_F(SetupEndToEnd, EndsWithTheInstallersExitCode) {
  const std::string setup = Stamp(FirstArchive());
  for (const int code : {0, 1, 1602, 3010}) {
    SetEnvironmentVariableA("VSK_PROBE_EXIT", std::to_string(code).c_str());
    EXPECT_EQ(RunProcess(setup, {"/S"}, dir_.path().string()).exit_code, code);
  }
}

// A program of the user starts the vendor's setup (which the user trusts
// and elevates) with switches that only the launcher hands its installer,
// naming a setup and an archive of its own. The setup refuses to start:
// the installer never runs, nothing is created.
TEST_F(SetupEndToEnd, CallerCannotHandTheInstallerASourceOrDataOfItsOwn) {
  const std::string setup = Stamp(FirstArchive());
  const std::string other = Stamp(ArchiveOf(AttackerProgram()), "Attacker Setup.exe");
  const std::string archive = dir_.Write("attacker.vsk", ArchiveOf(AttackerProgram()));
  const std::vector<std::vector<std::string>> attacks = {
      {"/S", "/SOURCE=" + other, "/DATA=" + archive, "/D=C:\\windows\\system32"},
      {"/S", "/data=" + archive},
      {"/S", "/HANDLES=4,8"},
      {"/S", "/CLEANUP=C:\\Program Files\\Other\\Uninstall.exe"},
      {"/S", "/UNINSTALL"},
  };
  for (const auto& arguments : attacks) {
    fs::remove(ProbeLog());
    EXPECT_EQ(RunProcess(setup, arguments, dir_.path().string()).exit_code, 1639) << arguments[1];
    const auto record = ReadProbeLog(ProbeLog());
    EXPECT_TRUE(record.empty()) << arguments[1] << ": the installer ran with "
                                << One(record, "cmdline");
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << arguments[1];
  }
}

TEST(Launcher, CarriesExactlyOneMarkerThatSaysNoPayload) {
  const Bytes image = ReadWholeFile(kSetup);
  const Bytes marker = ToBytes("VSK_SIZE");
  std::vector<std::size_t> found;
  for (auto at = image.begin();
       (at = std::search(at, image.end(), marker.begin(), marker.end())) != image.end(); ++at) {
    found.push_back(static_cast<std::size_t>(at - image.begin()));
  }
  ASSERT_EQ(found.size(), 1u);
  ASSERT_LE(found[0] + 12, image.size());
  EXPECT_EQ(Bytes(image.begin() + static_cast<std::ptrdiff_t>(found[0]) + 8,
                  image.begin() + static_cast<std::ptrdiff_t>(found[0]) + 12),
            (Bytes{'X', 0, 0, 0}));
}

TEST_F(SetupEndToEnd, UnstampedLauncherOnlyBeeps) {
  const std::string setup = (dir_.path() / "Setup Dir" / "Plain.exe").string();
  fs::copy_file(kSetup, setup);
  EXPECT_EQ(RunSetup(setup).exit_code, 0);
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(ProbeLog()));
}

// An elevated launcher never writes into the Windows directory itself, nor
// into the user's temporary directory: a file or folder in the way there
// changes nothing.
TEST_F(SetupEndToEnd, ElevatedLauncherKeepsItsFilesInAFolderOfItsOwn) {
  fs::create_directory(installer_in_windows_);
  const std::string setup = Stamp(FirstArchive());
  EXPECT_EQ(RunSetup(setup).exit_code, 0);
  const auto record = ReadProbeLog(ProbeLog());
  ASSERT_FALSE(record.empty()) << "the installer did not run";
  const fs::path module = One(record, "module");
  EXPECT_TRUE(IsInAFolderOfItsOwn(module, "Varnskell.exe")) << module;
  EXPECT_TRUE(SameMemberName(One(record, "cwd"), module.parent_path().string()))
      << One(record, "cwd");
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".module"), probe_);
  fs::remove(installer_in_windows_);
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});  // the folder too
}

TEST_F(SetupEndToEnd, InstallerThatDidNotExpandIsNeverStarted) {
  Bytes truncated_setup;
  {
    const std::string setup = Stamp(FirstArchive(), "Truncated.exe");
    truncated_setup = ReadWholeFile(setup);
    // Cut inside the first block.
    truncated_setup.resize(ReadWholeFile(kSetup).size() + 100);
  }
  const struct {
    const char* name;
    std::function<std::string()> make;
  } cases[] = {
      {"checksum failure", [&] { return Stamp(FirstArchive("Installer\\Varnskell.exe", 1)); }},
      {"no installer member", [&] { return Stamp(FirstArchive("Installer\\Other.exe")); }},
      {"truncated payload", [&] { return dir_.Write("Setup Dir/Truncated.exe", truncated_setup); }},
  };
  for (const auto& c : cases) {
    const std::string setup = c.make();
    EXPECT_EQ(RunSetup(setup).exit_code, 1) << c.name;
    EXPECT_FALSE(fs::exists(ProbeLog())) << c.name << ": the installer was started";
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << c.name;
  }
}

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

// Folders named in Cyrillic, CJK and accented Latin: no single ANSI code page
// holds them all, so any "A" call on the way would turn some into "?".
TEST_F(SetupEndToEnd, SetupAndTemporaryFolderOutsideTheAnsiCodePage) {
  const fs::path folder =
      dir_.path() /
      u8"\u0423\u0441\u0442\u0430\u043d\u043e\u0432\u043a\u0430 \u5b89\u88c5 caf\u00e9";
  const fs::path temp = dir_.path() / u8"\u0412\u0440\u0435\u043c\u044f \u4e34\u65f6 na\u00efve";
  fs::create_directories(folder);
  fs::create_directories(temp);
  const fs::path setup = folder / u8"S\u00e9tup \u5b89\u88c5.exe";
  fs::copy_file(Stamp(FirstArchive()), setup);
  SetEnvironmentVariableW(L"TMP", temp.wstring().c_str());
  SetEnvironmentVariableW(L"TEMP", temp.wstring().c_str());

  EXPECT_EQ(RunProcess(Utf8Of(setup), {}, dir_.path().string()).exit_code, 0);

  const auto record = ReadProbeLog(ProbeLog());
  ASSERT_FALSE(record.empty()) << "the installer did not run";
  const std::string command_line = One(record, "cmdlinew");
  EXPECT_NE(command_line.find("\"/SOURCE=" + Utf8Of(setup) + "\""), std::string::npos)
      << command_line;
  EXPECT_NE(command_line.find("\"/DATA=" + Utf8Of(windows_temp_)), std::string::npos)
      << command_line;
  EXPECT_EQ(One(record, "data_copy"), "ok");
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".data"), FirstArchive());
  EXPECT_TRUE(fs::is_empty(temp));
}

// Libraries that system DLLs load by name (statically, delayed or at run
// time) and that are not on the KnownDLLs list, so the loader would look for
// them beside the program first: the classic planting spots of a Downloads
// folder.
constexpr const char* kPlantedDllNames[] = {
    "version", "uxtheme", "dwmapi",  "cryptbase", "propsys",  "profapi",     "userenv",
    "winmm",   "secur32", "sspicli", "netapi32",  "dbghelp",  "cryptsp",     "msimg32",
    "apphelp", "ntmarta", "wininet", "shfolder",  "comctl32", "textshaping",
};

TEST_F(SetupEndToEnd, DllsPlantedBesideTheSetupAreNeverLoaded) {
  const fs::path setup = Stamp(FirstArchive());
  const fs::path folder = setup.parent_path();
  std::string overrides = "mscoree,mshtml=;";
  for (const char* name : kPlantedDllNames) {
    fs::copy_file(kCanary, folder / (std::string(name) + ".dll"));
    overrides += std::string(name) + ",";
  }
  // Wine prefers its own libraries; "n,b" makes it take a native one
  // wherever the search finds one, as Windows would.
  overrides.back() = '=';
  overrides += "n,b";
  const std::string saved = EnvironmentValue("WINEDLLOVERRIDES");
  SetEnvironmentVariableA("WINEDLLOVERRIDES", overrides.c_str());
  const auto r = RunSetup(setup.string());
  SetEnvironmentVariableA("WINEDLLOVERRIDES", saved.c_str());

  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(ReadProbeLog(ProbeLog()).empty()) << "the installer did not start";
  for (const char* name : kPlantedDllNames) {
    EXPECT_FALSE(fs::exists(folder / (std::string(name) + ".dll.loaded")))
        << name << ".dll beside the setup was loaded";
  }
}

// ---------------------------------------------------------------------------
// A hostile machine (temporary directories that refuse the copy, both
// installer locations refused, two setups at once) and a signed setup.

namespace hostile {

const std::string kSignedSetup = NativePath(SIGNED_SETUP_PATH);

// A process started suspended, so that several can be let go at once.
class SuspendedProcess {
 public:
  explicit SuspendedProcess(const std::string& program, const std::wstring& arguments = L"") {
    std::wstring command_line = L"\"" + Utf8ToWide(program).value_or(L"") + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                              CREATE_SUSPENDED, nullptr, nullptr, &startup, &process_);
  }
  SuspendedProcess(const SuspendedProcess&) = delete;
  SuspendedProcess& operator=(const SuspendedProcess&) = delete;
  ~SuspendedProcess() {
    if (!started_) return;
    // A setup still suspended after a failed assertion must not linger;
    // for one that has ended this does nothing.
    TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool Started() const { return started_; }
  void Resume() const { ResumeThread(process_.hThread); }
  // Whether a visible top-level window of the process shows before it ends
  // or `limit` has passed.
  bool ShowsAWindowWithin(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, nullptr); window != nullptr;
           window = FindWindowExW(nullptr, window, nullptr, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == process_.dwProcessId && IsWindowVisible(window)) return true;
      }
      if (WaitForSingleObject(process_.hProcess, 20) != WAIT_TIMEOUT) return false;
    }
    return false;
  }
  // The exit code, or -1 when it has not ended within a minute.
  int Wait() const {
    DWORD code = 0;
    if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.hProcess, &code)) {
      return -1;
    }
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

void SetTemporaryDirectory(const fs::path& directory) {
  SetEnvironmentVariableW(L"TMP", directory.wstring().c_str());
  SetEnvironmentVariableW(L"TEMP", directory.wstring().c_str());
}

}  // namespace hostile

// The user's environment names the temporary directory: a missing one, a
// file, a folder past MAX_PATH. An elevated launcher takes none of it: its
// files go into the system's own Temp folder, and the installer runs.
TEST_F(SetupEndToEnd, ElevatedLauncherTakesNoFolderFromTheUsersEnvironment) {
  const std::string setup = Stamp(FirstArchive());
  const fs::path a_file = dir_.Write("Not A Folder", ToBytes("a file"));
  fs::path deep = dir_.path();
  for (const char part : {'p', 'q', 'r', 's', 't'})
    deep /= std::string(60, part);
  fs::create_directories(deep);
  const struct {
    const char* name;
    fs::path temp;
  } cases[] = {
      {"the temporary directory is missing", dir_.path() / "No Such Folder"},
      {"the temporary directory is a file", a_file},
      {"the temporary directory's path is longer than MAX_PATH", deep},
  };
  for (const auto& c : cases) {
    fs::remove(ProbeLog());
    hostile::SetTemporaryDirectory(c.temp);
    EXPECT_EQ(RunSetup(setup).exit_code, 0) << c.name;
    const auto record = ReadProbeLog(ProbeLog());
    EXPECT_TRUE(IsInAFolderOfItsOwn(One(record, "module"), "Varnskell.exe"))
        << c.name << ": " << One(record, "module");
  }
  hostile::SetTemporaryDirectory(temp_);
  EXPECT_EQ(ReadWholeFile(a_file), ToBytes("a file"));
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// How many times the concurrency test starts its pair of setups:
// VSK_E2E_CONCURRENT_RUNS, 5 unless set (100 for a long run by hand).
int ConcurrentRuns() {
  const std::string runs = EnvironmentValue("VSK_E2E_CONCURRENT_RUNS");
  return runs.empty() ? 5 : std::max(1, std::atoi(runs.c_str()));
}

// Two setups expand the installer at the same moment and into the same
// Windows directory: one runs it from there, the other (finding it in use)
// from a folder of its own. Neither ever starts a file the other is
// writing, and each installer reads its own archive copy. Someone holding
// the name of the lock earlier launchers took makes neither wait.
TEST_F(SetupEndToEnd, TwoSetupsStartedAtOnceBothRunTheirInstaller) {
  const std::string setup = Stamp(FirstArchive());
  const Bytes first = FirstArchive();
  HANDLE squatted = CreateMutexW(nullptr, TRUE, L"VSK Setup writing Varnskell.exe");
  // Long enough that the two installers run at the same time.
  SetEnvironmentVariableA("VSK_PROBE_SLEEP_MS", "300");
  const int runs = ConcurrentRuns();
  for (int run = 0; run < runs; ++run) {
    std::vector<std::unique_ptr<hostile::SuspendedProcess>> setups;
    std::vector<fs::path> logs;
    for (int i = 0; i < 2; ++i) {
      // Each setup passes its own log name on to its installer.
      logs.push_back(dir_.path() /
                     ("probe" + std::to_string(run) + "-" + std::to_string(i) + ".log"));
      SetEnvironmentVariableA("VSK_PROBE_LOG", logs.back().string().c_str());
      setups.push_back(std::make_unique<hostile::SuspendedProcess>(setup));
      ASSERT_TRUE(setups.back()->Started());
    }
    const auto started_at = std::chrono::steady_clock::now();
    for (const auto& s : setups)
      s->Resume();

    std::set<std::string> copies_used;
    for (std::size_t i = 0; i < setups.size(); ++i) {
      EXPECT_EQ(setups[i]->Wait(), 0) << "run " << run << ", setup " << i;
      const auto record = ReadProbeLog(logs[i]);
      ASSERT_FALSE(record.empty()) << "run " << run << ": setup " << i << " started nothing";
      const std::string module = One(record, "module");
      EXPECT_TRUE(IsInAFolderOfItsOwn(module, "Varnskell.exe")) << module;
      EXPECT_EQ(ReadWholeFile(logs[i].string() + ".module"), probe_) << module;
      EXPECT_EQ(ReadWholeFile(logs[i].string() + ".data"), first) << module;
      const auto data = std::find_if(record.begin(), record.end(), [](const auto& entry) {
        return entry.first == "arg" && entry.second.starts_with("/DATA=");
      });
      ASSERT_NE(data, record.end());
      copies_used.insert(data->second.substr(6));
    }
    EXPECT_EQ(copies_used.size(), 2u) << "both installers got the same archive copy";
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(20));
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << "run " << run;
  }
  if (squatted != nullptr) CloseHandle(squatted);
  std::printf("%d pairs of setups started at once\n", runs);
}

// ---------------------------------------------------------------------------
// Another program of the same user, with no rights of its own, tries to get
// its own code started by the elevated launcher. Under Wine every program
// runs elevated and file permissions are not enforced, so only the
// launcher's own holds stand in its way.

namespace attack {

// Writes `bytes` over the file at `path` when it can be opened for writing;
// true when it could.
bool Overwrite(const fs::path& path, const Bytes& bytes) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  SetEndOfFile(file);
  CloseHandle(file);
  return true;
}

// Watches the temporary and the Windows directory from a thread of its own
// and overwrites every archive copy and installer file the moment it can:
// archive copies with an archive of the attacker's, installers with the
// attacker's program.
class Swapper {
 public:
  Swapper(fs::path temp, fs::path windows_installer, Bytes archive, Bytes program)
      : temp_(std::move(temp)),
        windows_installer_(std::move(windows_installer)),
        archive_(std::move(archive)),
        program_(std::move(program)),
        thread_([this] { Run(); }) {}
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  int Overwritten() const { return overwritten_; }

 private:
  void Run() {
    while (!stop_) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(temp_, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("VSK")) continue;
        if (entry.is_directory(error)) {
          overwritten_ += Overwrite(entry.path() / "Varnskell.exe", program_);
          overwritten_ += Overwrite(entry.path() / "VSKDATA.tmp", archive_);
        } else {
          overwritten_ += Overwrite(entry.path(), archive_);
        }
      }
      overwritten_ += Overwrite(windows_installer_, program_);
    }
  }

  fs::path temp_;
  fs::path windows_installer_;
  Bytes archive_;
  Bytes program_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> overwritten_ = 0;
  std::thread thread_;
};

}  // namespace attack

// Every archive copy and installer file is attacked the moment it appears.
// The launcher holds each from its creation and compares what it sealed, so
// whatever runs is the setup's own installer, reading the setup's own
// archive.
TEST_F(SetupEndToEnd, FilesOverwrittenTheMomentTheyAppearNeverRunTheAttackersCode) {
  const std::string setup = Stamp(FirstArchive());
  const Bytes attacker_program = AttackerProgram();
  // The name of the lock earlier launchers waited for, taken first.
  HANDLE squatted = CreateMutexW(nullptr, TRUE, L"VSK Setup writing Varnskell.exe");
  attack::Swapper swapper(windows_temp_, installer_in_windows_, ArchiveOf(attacker_program),
                          attacker_program);
  for (int run = 0; run < 5; ++run) {
    fs::remove(ProbeLog());
    const int exit_code = RunSetup(setup).exit_code;
    const auto record = ReadProbeLog(ProbeLog());
    if (record.empty()) {
      // A change the launcher caught ends the run; nothing runs then.
      EXPECT_EQ(exit_code, 1) << "run " << run;
      continue;
    }
    EXPECT_EQ(exit_code, 0) << "run " << run;
    EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".module"), probe_)
        << "run " << run << ": the attacker's program ran";
    EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".data"), FirstArchive())
        << "run " << run << ": the installer read the attacker's archive";
  }
  if (squatted != nullptr) CloseHandle(squatted);
  std::printf("files the attacker could open for writing: %d\n", swapper.Overwritten());
}

// The installer file left in the Windows directory is held open by another
// program, which would let it in or make the launcher fall back to a folder
// the user can write. Either way the setup's own installer runs, from the
// Windows directory or a folder of the launcher's own.
TEST_F(SetupEndToEnd, HeldInstallerInTheWindowsDirectoryLetsNobodyIn) {
  const std::string setup = Stamp(FirstArchive());
  const struct {
    const char* name;
    DWORD access;
    DWORD share;
  } holds[] = {
      {"read, sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
      {"read, sharing reading", GENERIC_READ, FILE_SHARE_READ},
      {"write, sharing everything", GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
  };
  for (const auto& hold : holds) {
    fs::remove(ProbeLog());
    dir_.Write("attacker.exe", AttackerProgram());
    fs::copy_file(dir_.path() / "attacker.exe", installer_in_windows_,
                  fs::copy_options::overwrite_existing);
    HANDLE held = CreateFileW(installer_in_windows_.wstring().c_str(), hold.access, hold.share,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << hold.name;
    EXPECT_EQ(RunSetup(setup).exit_code, 0) << hold.name;
    const auto record = ReadProbeLog(ProbeLog());
    ASSERT_FALSE(record.empty()) << hold.name << ": the installer did not run";
    const fs::path module = One(record, "module");
    EXPECT_TRUE(IsInAFolderOfItsOwn(module, "Varnskell.exe")) << hold.name << ": " << module;
    EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".module"), probe_) << hold.name;
    CloseHandle(held);
    std::error_code ignored;
    fs::remove(installer_in_windows_, ignored);
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << hold.name;
  }
}

// Started suspended, the setup is renamed away and another stamped setup is
// put at its path before it runs. On Windows the launcher finds that the
// file at its path is not the image the system started; under Wine, which
// cannot name a renamed image, the payload there does not match the digest
// in the launcher's own image. Either way it ends with exit code 1 and
// starts nothing.
TEST_F(SetupEndToEnd, SetupReplacedWhileItStartsRunsNeitherInstaller) {
  const std::string setup = Stamp(FirstArchive());
  const std::string other = Stamp(ArchiveOf(AttackerProgram()), "Other Setup.exe");
  hostile::SuspendedProcess started(setup);
  ASSERT_TRUE(started.Started());
  ASSERT_TRUE(MoveFileW(Wide(setup).c_str(), Wide(setup + ".moved").c_str()));
  ASSERT_TRUE(CopyFileW(Wide(other).c_str(), Wide(setup).c_str(), TRUE));
  started.Resume();
  EXPECT_EQ(started.Wait(), 1);
  EXPECT_FALSE(fs::exists(ProbeLog())) << "an installer was started";
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// The names the system deletes at the next restart, in lower case (Wine
// and Windows keep them as "\\??\\C:\\..." pairs in the registry).
std::wstring PendingDeletions() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring value(32768, L'\0');
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
    size = 0;
  }
  RegCloseKey(key);
  value.resize(size / sizeof(wchar_t));
  for (wchar_t& c : value)
    c = static_cast<wchar_t>(std::towlower(c));
  return value;
}

void ForgetPendingDeletions() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueW(key, L"PendingFileRenameOperations");
    RegCloseKey(key);
  }
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text)
    c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// A program the installer left running still holds the archive copy and
// runs from the installer file when the installer ends. Both stay, and the
// elevated launcher (under Wine every program is) leaves them for the
// system to delete at the next restart.
TEST_F(SetupEndToEnd, FilesStillInUseStayAndGoAtTheNextRestart) {
  ForgetPendingDeletions();
  const std::string setup = Stamp(FirstArchive());
  SetEnvironmentVariableA("VSK_PROBE_HOLD_MS", "3000");
  const auto started_at = std::chrono::steady_clock::now();
  const auto r = RunSetup(setup);
  SetEnvironmentVariableA("VSK_PROBE_HOLD_MS", nullptr);
  EXPECT_EQ(r.exit_code, 0);
  const auto record = ReadProbeLog(ProbeLog());
  ASSERT_FALSE(record.empty()) << "the installer did not run";
  std::string data;
  for (auto [it, end] = record.equal_range("arg"); it != end; ++it) {
    if (it->second.starts_with("/DATA=")) data = it->second.substr(6);
  }
  const std::string module = One(record, "module");
  EXPECT_TRUE(fs::exists(data)) << data;
  EXPECT_TRUE(fs::exists(module)) << module;
  const std::wstring pending = PendingDeletions();
  for (const std::string& path : {data, module}) {
    EXPECT_NE(pending.find(Lower(L"\\??\\" + Wide(path))), std::wstring::npos)
        << path << " is not left for the next restart";
  }
  // Once the holder has ended, the files can go.
  std::this_thread::sleep_until(started_at + std::chrono::milliseconds(3500));
  ForgetPendingDeletions();
  std::error_code ignored;
  fs::remove(data, ignored);
}

// Successes, damaged installers and truncated setups, one after the other:
// none leaves an archive copy or an installer file behind.
TEST_F(SetupEndToEnd, TwentyRunsLeaveNothingBehind) {
  const std::string good = Stamp(FirstArchive(), "Good.exe");
  const std::string damaged = Stamp(FirstArchive("Installer\\Varnskell.exe", 1), "Damaged.exe");
  Bytes truncated = ReadWholeFile(good);
  truncated.resize(ReadWholeFile(kSetup).size() + 100);  // cut inside the first block
  const std::string cut = dir_.Write("Setup Dir/Truncated.exe", truncated);
  const struct {
    const std::string& setup;
    int exit_code;
  } kinds[] = {{good, 0}, {damaged, 1}, {cut, 1}};
  for (int run = 0; run < 20; ++run) {
    const auto& kind = kinds[run % 3];
    EXPECT_EQ(RunSetup(kind.setup).exit_code, kind.exit_code) << "run " << run;
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{}) << "run " << run;
  }
}

// Named WithAWindow...: tests/e2e runs these once more on a virtual display
// (VSK_TEST_NEEDS_WINDOW), where a window that does not show fails them;
// without a display they skip.
bool RunOnAVirtualDisplay() {
  return GetEnvironmentVariableW(L"VSK_TEST_NEEDS_WINDOW", nullptr, 0) != 0;
}

// A deployment installs with /S on machines where nobody is at the screen.
// A damaged or truncated setup must end at once with a failing exit code,
// not wait for a click on an error box that nobody will give.
TEST_F(SetupEndToEnd, WithAWindowSilentRunOfABrokenSetupShowsNothingAndEndsAtOnce) {
  const Bytes whole = ReadWholeFile(Stamp(FirstArchive()));
  const std::size_t image_size = ReadWholeFile(kSetup).size();
  Bytes damaged = whole;
  // In the piece table in front of the first block: what the launcher
  // checks. (Damage in the second block is for the installer's reader.)
  damaged[image_size + 10] ^= 1;
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"damaged", damaged},
      {"cut inside the first block", Bytes(whole.begin(), whole.begin() + image_size + 100)},
      {"cut before its payload", Bytes(whole.begin(), whole.begin() + image_size)},
  };
  // Without /S the failure is shown: a window this test can see.
  {
    hostile::SuspendedProcess shown(dir_.Write("Setup Dir/Shown.exe", damaged));
    ASSERT_TRUE(shown.Started());
    shown.Resume();
    if (!shown.ShowsAWindowWithin(std::chrono::seconds(20))) {
      ASSERT_FALSE(RunOnAVirtualDisplay()) << "the setup showed no error box";
      GTEST_SKIP() << "no display: no window can be seen";
    }
  }
  for (const auto& c : cases) {
    hostile::SuspendedProcess silent(
        dir_.Write(std::string("Setup Dir/") + c.name + ".exe", c.bytes), L"/S");
    ASSERT_TRUE(silent.Started()) << c.name;
    const auto started_at = std::chrono::steady_clock::now();
    silent.Resume();
    EXPECT_FALSE(silent.ShowsAWindowWithin(std::chrono::seconds(10))) << c.name;
    EXPECT_EQ(silent.Wait(), 1) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started_at, std::chrono::seconds(10)) << c.name;
    EXPECT_FALSE(fs::exists(ProbeLog())) << c.name;
  }
  EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
}

// Stamped first, then signed with osslsigncode (the e2e_signed_setup step):
// the setup still runs, and vskarc finds its blocks and the signature.
TEST_F(SetupEndToEnd, SignedSetupRunsAndShowsItsSignature) {
  ASSERT_TRUE(fs::exists(hostile::kSignedSetup))
      << hostile::kSignedSetup << " is made by the e2e_signed_setup test";
  const fs::path setup = dir_.path() / "Setup Dir" / "Signed Setup.exe";
  fs::copy_file(hostile::kSignedSetup, setup);
  EXPECT_EQ(RunSetup(setup.string()).exit_code, 0);
  const auto record = ReadProbeLog(ProbeLog());
  ASSERT_FALSE(record.empty()) << "the signed setup did not start its installer";
  EXPECT_EQ(ReadWholeFile(ProbeLog().string() + ".module"), probe_);

  const auto shown = RunProcess(kVskarc, {"payload", setup.string()}, dir_.path().string());
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.err, "");
  EXPECT_NE(shown.out.find("Signature:    certificate table at"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("ends where the certificate table begins"), std::string::npos)
      << shown.out;
}

// An icon file of a PNG image and a 48x48 32-bit BMP image (header,
// pixels, AND mask): what a vendor's .ico may hold, and more than the
// launcher's resource section has room for, so that the setup runs with
// its resources in a section of their own.
Bytes PngAndBmpIcon() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(200, 0x5A);
  constexpr std::uint32_t kSide = 48;
  Bytes bmp(40, 0);
  const std::uint32_t header[] = {40, kSide, 2 * kSide, 1 | 32u << 16};
  std::memcpy(bmp.data(), header, sizeof header);
  bmp.resize(40 + kSide * kSide * 4, 0x7E);
  bmp.resize(bmp.size() + kSide * 8, 0);  // mask rows of 48 bits, padded to 32-bit words
  Bytes ico = {0, 0, 1, 0, 2, 0};
  std::uint32_t offset = 6 + 2 * 16;
  for (const Bytes* image : {&png, &bmp}) {
    const std::uint8_t size = image == &png ? 0 : kSide;
    const auto length = static_cast<std::uint32_t>(image->size());
    ico.insert(ico.end(), {size, size, 0, 0, 1, 0, 32, 0});
    for (const std::uint32_t field : {length, offset}) {
      for (int i = 0; i < 4; ++i)
        ico.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    }
    offset += length;
  }
  ico.insert(ico.end(), png.begin(), png.end());
  ico.insert(ico.end(), bmp.begin(), bmp.end());
  return ico;
}

// A resource of the setup as Windows' own loader finds it.
Bytes ResourceOf(HMODULE module, WORD id, LPCWSTR type) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) return {};
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  return Bytes(data, data + SizeofResource(module, found));
}

std::wstring VersionString(const Bytes& info, const wchar_t* key) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length)) return L"(missing)";
  return static_cast<const wchar_t*>(value);
}

// Branded at stamp time, the setup still runs; Windows' own readers find
// the new icon, version information and execution level, and a checksum
// that matches the file.
TEST_F(SetupEndToEnd, BrandedSetupRunsAndWindowsReadsItsNewResources) {
  const Bytes ico = PngAndBmpIcon();
  const std::string first = dir_.Write("first.vsk", FirstArchive());
  const std::string second =
      dir_.Write("second.vsk", ArchiveBuilder().Stored("data.bin", Bytes(1000, 3)).Build());
  const std::string setup = (dir_.path() / "Setup Dir" / "Branded Setup.exe").string();
  const auto stamped = RunProcess(
      kVskarc,
      {"stamp", kSetup, first, second, "-o", setup, "--icon", dir_.Write("brand.ico", ico),
       "--version-info", "FileVersion=3.1.4.1", "--version-info", "ProductName=Branded Product",
       "--version-info", "Comments=stamped by the tests", "--execution-level", "asInvoker"},
      dir_.path().string());
  ASSERT_EQ(stamped.exit_code, 0) << stamped.err;

  EXPECT_EQ(RunSetup(setup).exit_code, 0);
  EXPECT_FALSE(ReadProbeLog(ProbeLog()).empty()) << "the installer did not run";

  const std::wstring path = Wide(setup);
  DWORD ignored = 0;
  Bytes info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  EXPECT_EQ(VersionString(info, L"ProductName"), L"Branded Product");
  EXPECT_EQ(VersionString(info, L"FileVersion"), L"3.1.4.1");
  EXPECT_EQ(VersionString(info, L"Comments"), L"stamped by the tests");
  EXPECT_EQ(VersionString(info, L"CompanyName"), L"VSK project");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00040001u);

  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const Bytes group = ResourceOf(module, 1, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  std::uint32_t image_offset = 6 + 2 * 16;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint8_t* entry = group.data() + 6 + 14 * i;
    const auto size = static_cast<std::uint32_t>(entry[8] | entry[9] << 8 | entry[10] << 16);
    const Bytes image = ResourceOf(module, static_cast<WORD>(entry[12] | entry[13] << 8),
                                   MAKEINTRESOURCEW(3));  // RT_ICON
    EXPECT_EQ(image, Bytes(ico.begin() + image_offset, ico.begin() + image_offset + size)) << i;
    image_offset += size;
  }
  const Bytes manifest = ResourceOf(module, 1, MAKEINTRESOURCEW(24));  // RT_MANIFEST
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("level=\"asInvoker\""),
            std::string::npos);
  FreeLibrary(module);

  DWORD declared = 0;
  DWORD computed = 0;
  ASSERT_EQ(MapFileAndCheckSumW(path.c_str(), &declared, &computed), CHECKSUM_SUCCESS);
  EXPECT_EQ(declared, computed);
  EXPECT_NE(declared, 0u);
}

}  // namespace
}  // namespace vsk::test
