// The launcher's platform on Windows: kernel, user and shell calls.
#pragma once

#include <optional>

#include "launcher_platform.hpp"

namespace vsk::launcher {

class Holder;

class Win32Platform final : public LauncherPlatform {
 public:
  // The process's one platform: EndWithFailure finds it.
  Win32Platform();
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  OwnFile OpenOwnFile() override;
  bool Elevated() override;
  std::unique_ptr<PrivateFolder> MakePrivateFolder() override;
  std::unique_ptr<CreatedFile> CreateDataCopy() override;
  std::string GetWindowsDirSlash() override;
  std::string OwnArguments() override;
  std::unique_ptr<CreatedFile> CreateInstallerFile(const std::string& path) override;
  std::optional<std::uint32_t> RunInstaller(const InstallerStart& start) override;
  void Beep() override;
  void Silence() override;
  void ShowErrorReport(const ErrorReport& report) override;
  void ShowError(const std::string& text) override;

  // Lets go of every file and folder of the run still held, the latest
  // first (see Holder).
  void LetGoOfAll() noexcept;

 private:
  std::optional<bool> elevated_;  // asked once
  bool silent_ = false;
  // The latest of the run's holders still alive; each links to the one
  // before it.
  Holder* latest_held_ = nullptr;
};

// Ends Setup.exe after a failure, as RunLauncher does where failures are
// exceptions: lets go of what the run holds, shows `report` and exits with
// code 1. Setup.exe's failure hooks (FailWithoutExceptions, operator new,
// the C++ library's failures) all end here. A failure while it runs aborts,
// as an exception escaping a destructor or the report would.
[[noreturn]] void EndWithFailure(const ErrorReport& report);

// Makes every later library load search System32 only, so that no DLL
// planted beside the setup (a Downloads folder) is ever loaded. Call first.
void RestrictDllSearchToSystem32();

}  // namespace vsk::launcher
