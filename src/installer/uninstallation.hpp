// Uninstall.exe: the installer program under another name, in the install
// folder beside Uninstall.lst. It removes exactly the files the list names,
// the folders they leave empty, the list, the uninstall key and itself;
// files a user added stay, and so do their folders.
//
// A running program cannot delete its own file. Uninstall.exe copies itself
// to the temporary folder and starts that copy with "/CLEANUP=<its path>";
// the copy waits until Uninstall.exe has ended, deletes it and removes the
// install folder when that is empty. The copy cannot delete itself either:
// when elevated it asks the system to delete it at the next restart
// (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT); otherwise it stays in the
// temporary folder, which the system's storage clean-up empties.
#pragma once

#include <string>

#include "failure_handler.hpp"

namespace vsk::installer {

class Uninstallation final : public FailureHandler {
 public:
  explicit Uninstallation(bool silent) : silent_(silent) {}

  // Uninstalls; returns the exit code.
  int Run();
  [[noreturn]] void Fail(const vsk::Exception& failure) override;
  [[noreturn]] void Fail(const std::wstring& message);

 private:
  bool silent_;
};

// What the copy started with "/CLEANUP=" does; returns the exit code.
int CleanUpAfterUninstaller(const std::wstring& uninstaller, bool elevated);

}  // namespace vsk::installer
