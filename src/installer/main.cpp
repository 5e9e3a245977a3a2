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
#include "install_list.hpp"
#include "installation.hpp"
#include "product_info.hpp"
#include "setup_settings.hpp"
#include "strings.hpp"
#include "uninstallation.hpp"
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

// `folder` as an absolute path without a trailing "\" (relative ones are
// taken from the current folder), or empty.
std::wstring AbsoluteFolder(const std::wstring& folder) {
  if (folder.empty()) return folder;
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, buffer, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(buffer, length);
  while (!path.empty() && path.back() == L'\\')
    path.pop_back();
  return path;
}

// Reports a run that ends before it has begun: a refused command line, a
// setup it cannot read.
[[noreturn]] void EndEarly(const CommandLine& args, const std::wstring& message, int exit_code) {
  EndWithReport(message, L"Setup", args.silent, nullptr, exit_code);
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
  InstallRequest request{std::move(*files), {}, std::move(*product), IsElevated(), args.silent};
  request.target = AbsoluteFolder(
      args.target.empty() ? DefaultTargetFolder(request.product, request.elevated) : args.target);
  if (request.target.empty()) EndEarly(args, L"No install folder.", kExitFailed);

  // ---- The wizard (wizard branch): the window, its language, the choices.
  // The settings, the licence text and the sizes come from the install side
  // (Installer\Setup.ini, DefaultChoices); until then, the defaults.
  Wizard wizard(ChooseLanguage(args.language), args.source);
  const SetupSettings settings;
  InstallChoices choices{
      request.target, {}, settings.start_menu_folder, false, settings.path_default};
  bool shown = false;
  if (!args.silent && !args.passive) {
    auto chosen = wizard.Run(settings, request.product, choices, {});
    if (!chosen) return vsk::kExitCancelled;
    choices = std::move(*chosen);
    request.target = choices.target;
    shown = true;
  } else if (!args.silent) {
    shown = wizard.OpenProgress(request.product);
  }
  Installation run(request, shown ? &wizard : nullptr);
  current_run = &run;
  const int exit_code = run.Run();
  current_run = nullptr;
  if (shown) wizard.Show(100);
  if (shown && !args.passive) {
    const std::wstring note =
        exit_code == vsk::kExitRestartNeeded ? wizard.strings().Get(Text::kRestartNeeded) : L"";
    const FinishChoices finish = wizard.Finish(true, note);
    if (finish.run) OpenInstalled(request.target, settings.run);
    if (finish.show_readme) OpenInstalled(request.target, settings.readme);
  }
  // ---- end of the wizard's call site.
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
    Uninstallation run(args.silent);
    current_run = &run;
    return run.Run();
  }
  return Install(args);
}
