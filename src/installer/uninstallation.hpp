// Uninstall.exe: the installer program under another name, in the install
// folder beside Uninstall.lst. It removes exactly the files the list names,
// the folders they leave empty, the list, the uninstall key and itself;
// files a user added stay, and so do their folders. It reaches them through
// held folders (held_folders.hpp), never through a link, and trusts the
// list only where nobody but the administrators (elevated) or its user (not
// elevated) could have written it. A per-machine install is uninstalled by
// the program started anew with the "runas" verb.
//
// A running program cannot delete its own file. Uninstall.exe copies itself
// into a new folder of its own, made in one step with rights for the
// administrators (elevated: in the Windows folder's Temp) or for the user
// alone (in the user's temporary folder), holds the copy denying writers
// and starts it with "/UNINSTALL /CLEANUP=<process>,<file>,<folder>[,<publisher
// folder>]": inherited handles of itself, of its file, of the install folder
// and of the folder above when that is to go as well. The copy waits until
// Uninstall.exe has ended, deletes its file through the handle and removes
// the folders when they are empty; it deletes nothing that no handle names,
// and nothing but an Uninstall.exe in the folder handed over with it. The
// copy cannot delete itself either: when elevated it asks the system to
// delete it and its folder at the next restart (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT); otherwise it stays in the user's temporary
// folder, which the system's storage clean-up empties.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure_handler.hpp"
#include "wizard.hpp"

namespace vsk::installer {

class Uninstallation final : public FailureHandler {
 public:
  // `wizard`: its confirmation, progress and last pages; nullptr for a
  // silent run.
  explicit Uninstallation(Wizard* wizard) : wizard_(wizard), silent_(wizard == nullptr) {}

  // Uninstalls; returns the exit code.
  int Run();
  [[noreturn]] void Fail(const vsk::Exception& failure) override;
  [[noreturn]] void Fail(const std::wstring& message);

 private:
  // Fails before anything was removed.
  [[noreturn]] void Refuse(std::wstring_view why);

  Wizard* wizard_;
  bool silent_;
};

// What the copy started with "/CLEANUP=" does with the 3 or 4 handles it
// was given; returns the exit code.
int CleanUpAfterUninstaller(const std::vector<std::uintptr_t>& handles, bool elevated);

}  // namespace vsk::installer
