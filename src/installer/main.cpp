// The reference installer: a setup's installer program that a vendor can
// ship as it is. Started by Setup.exe with "/SOURCE=" and "/DATA=" (and the
// user's own /S and /D=), it installs both archives into one folder, writes
// Uninstall.exe there and registers the product for uninstalling. Named
// Uninstall.exe, the same program uninstalls. See docs/sdk.md.
//
// Every setup download carries it, so it is built small (vsk_small_program):
// without C++ exceptions, so that every engine failure arrives in
// FailWithoutExceptions below.
#include <windows.h>

#include <string>

#include <vsk/vsk.hpp>

#include "command_line.hpp"
#include "failure_handler.hpp"
#include "files.hpp"
#include "install_choices.hpp"
#include "install_list.hpp"
#include "installation.hpp"
#include "product_info.hpp"
#include "setup_settings.hpp"
#include "strings.hpp"
#include "uninstallation.hpp"
#include "upgrade.hpp"
#include "wizard.hpp"

namespace {

using namespace vsk::installer;
using vsk::kExitFailed;
using vsk::kExitSucceeded;

// The run FailWithoutExceptions ends. The one piece of global state: the
// engine's failures arrive in a free function with no other way back to the
// run.
FailureHandler* current_run = nullptr;

bool IsNamedUninstaller() {
  const std::wstring self = OwnPath();
  const std::wstring_view name = FileNameOf(self);
  return SameName(name, kUninstallerName);
}

// The log file /LOG= names, as an absolute path (the log is written at
// the end, when the current folder may have changed).
std::wstring LogPathOf(const CommandLine& args) {
  if (args.log.empty()) return {};
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(args.log.c_str(), MAX_PATH, buffer, nullptr);
  return length == 0 || length >= MAX_PATH ? args.log : std::wstring(buffer, length);
}

// Reports a run that ends before it has written anything: a refused
// command line, a setup it cannot read or must not install; in the log
// too, when one is asked for.
[[noreturn]] void EndEarly(const CommandLine& args, const std::wstring& message, int exit_code) {
  if (args.role == Role::kInstall && !args.log.empty()) {
    WriteTextFile(LogPathOf(args), Cat({L"Refused: ", message, L"\nNothing was changed.\n"}));
  }
  EndWithReport(message, L"Setup", args.silent, nullptr, exit_code);
}

// A downgrade replaces a newer version: only when the vendor or the user
// allows it.
void CheckVersion(const InstallRequest& request, const CommandLine& args) {
  const auto earlier = FindEarlierInstall(request.identity, request.elevated);
  if (!earlier || CompareVersions(request.product.version, earlier->version) >= 0 ||
      request.settings.allow_downgrade || args.allow_downgrade) {
    return;
  }
  EndEarly(args,
           Cat({request.product.name, L" ", earlier->version, L" is installed in ",
                earlier->location, L": Setup does not replace it with the older version ",
                request.product.version, L".\nUse /ALLOWDOWNGRADE to replace it all the same."}),
           vsk::kExitNewerInstalled);
}

// The licence in the wizard's language (`tag`, such as "pt-BR"): the
// settings' licence for that tag, else for its language ("pt"), else the
// one without a tag; empty when the settings name none. One that cannot be
// read or is not UTF-8 text refuses the setup.
std::wstring LicenseText(const InstallRequest& request, std::wstring_view tag,
                         const CommandLine& args) {
  const auto language_of = [](std::wstring_view t) { return t.substr(0, t.find(L'-')); };
  const LocalisedText* best = nullptr;
  int best_rank = 0;
  for (const LocalisedText& license : request.settings.licenses) {
    const int rank = SameName(license.language, tag)                ? 3
                     : SameName(license.language, language_of(tag)) ? 2
                     : license.language.empty()                     ? 1
                                                                    : 0;
    if (rank > best_rank) best = &license, best_rank = rank;
  }
  if (best == nullptr) return {};
  std::wstring problem;
  const auto bytes = ReadMember(*request.files.data, best->member, problem);
  const auto text = bytes ? vsk::Utf8ToWide(*bytes) : std::nullopt;
  if (!text) {
    EndEarly(args, problem.empty() ? Cat({best->member, L" is no UTF-8 text."}) : problem,
             kExitFailed);
  }
  return *text;
}

int Install(const CommandLine& args) {
  std::wstring problem;
  auto files = OpenSetupFiles(args, problem);
  if (!files) EndEarly(args, problem, kExitFailed);
  // version.dll reads the version information by name: only from the file
  // the installer holds.
  auto product = ReadProductInfo(args.source, files->setup->Handle());
  if (!product) {
    EndEarly(args, Cat({args.source, L" is not the setup the launcher holds."}), kExitFailed);
  }
  InstallRequest request{
      std::move(*files), {}, std::move(*product), IsElevated(), args.silent, {}, {}, {}, {},
      LogPathOf(args)};
  // The settings are checked before anything is written: a malformed one
  // refuses the whole setup.
  auto settings = ReadSetupSettings(*request.files.data, problem);
  if (!settings) EndEarly(args, problem, kExitFailed);
  request.settings = std::move(*settings);
  if (const std::wstring why = RefusalOfComponents(request.settings, args); !why.empty()) {
    EndEarly(args, Cat({why, L"\n\n", UsageOf(Role::kInstall)}), vsk::kExitBadCommandLine);
  }
  request.identity = IdentityOf(request.settings, request.product);
  request.choices = DefaultChoices(request.settings, request.product, request.elevated, args);
  request.target = request.choices.target;
  if (request.target.empty()) EndEarly(args, L"No install folder.", kExitFailed);
  CheckVersion(request, args);

  const std::size_t language = ChooseLanguage(args.language);
  Wizard wizard(language, args.source);
  bool shown = false;
  if (!args.silent && !args.passive) {
    const InstallSizes sizes = MeasureInstall(
        *request.files.data, *OpenSecondBlock(*request.files.setup), request.settings);
    wizard.SetSizes(sizes.always, sizes.per_component);
    auto chosen = wizard.Run(request.settings, request.product, request.choices,
                             LicenseText(request, LanguageTags()[language], args));
    if (!chosen) return vsk::kExitCancelled;
    request.choices = std::move(*chosen);
    request.target = request.choices.target;
    shown = true;
  } else if (!args.silent) {
    shown = wizard.OpenProgress(request.product);
  }
  Installation run(request, shown ? &wizard : nullptr);
  current_run = &run;
  const int exit_code = run.Run();
  current_run = nullptr;
  request.log += Cat({L"Done: exit code ", Decimal(static_cast<std::uintptr_t>(exit_code)), L"\n"});
  SaveLog(request);
  if (shown) wizard.Show(100);
  // /PASSIVE: the progress page only, no question and no finish page.
  if (shown && !args.passive) {
    const std::wstring note =
        exit_code == vsk::kExitRestartNeeded ? wizard.strings().Get(Text::kRestartNeeded) : L"";
    const FinishChoices finish = wizard.Finish(true, note);
    if (finish.run) OpenInstalled(request.target, request.settings.run);
    if (finish.show_readme) OpenInstalled(request.target, request.settings.readme);
  }
  return exit_code;
  return exit_code;
}

// DLLs load from System32 only, never from the folder the program runs in
// (a Downloads folder, the temporary folder) nor from the PATH.
// SetDefaultDllDirectories exists from Windows 8 (and Windows 7 with
// KB2533623): looked up, so that the program still starts without it.
void RestrictDllSearchToSystem32() {
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = reinterpret_cast<SetDefaultFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");  // at least not the current folder
}

}  // namespace

namespace vsk {
// Every failure of the engine and of the C++ library ends here.
void FailWithoutExceptions(const Exception& failure) {
  if (current_run != nullptr) current_run->Fail(failure);
  ExitProcess(kExitFailed);
}
}  // namespace vsk

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  RestrictDllSearchToSystem32();
  const CommandLine args = ParseCommandLine(GetCommandLineW(), IsNamedUninstaller());
  // A command line it cannot take is refused as a whole, before anything
  // is read or written.
  if (!args.refusal.empty()) {
    EndEarly(args, Cat({args.refusal, L"\n\n", UsageOf(args.role)}), vsk::kExitBadCommandLine);
  }
  if (args.role == Role::kCleanUp) return CleanUpAfterUninstaller(args.cleanup, IsElevated());
  if (args.role == Role::kUninstall) {
    std::optional<Wizard> wizard;
    if (!args.silent) wizard.emplace(ChooseLanguage(args.language), OwnPath());
    Uninstallation run(wizard ? &*wizard : nullptr);
    current_run = &run;
    return run.Run();
  }
  return Install(args);
}
