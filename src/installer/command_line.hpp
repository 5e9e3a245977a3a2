// The installer's command line. A launcher starts it as
//   Varnskell.exe "/SOURCE=<setup>" "/DATA=<archive copy>" [/S] [/D=<folder>]
// (the user's own arguments to Setup.exe follow verbatim); the uninstaller
// is the same program, started as Uninstall.exe [/S].
#pragma once

#include <string>
#include <string_view>

namespace vsk::installer {

struct CommandLine {
  std::wstring source;     // /SOURCE=: the setup file, which carries the second block
  std::wstring data;       // /DATA=: the copy of the first archive
  std::wstring target;     // /D=: the install folder; empty for the default
  bool silent = false;     // /S: no window, no message box; the exit code reports
  bool uninstall = false;  // /UNINSTALL
  // /CLEANUP=: the uninstaller to delete once its process has ended (the
  // copy of itself that Uninstall.exe starts from the temporary folder).
  std::wstring cleanup;
};

// Reads `text`, the whole command line, program name first. Arguments are
// separated by blanks; double quotes group blanks into an argument and are
// dropped. /D= takes the rest of the command line, blanks and all, so it
// comes last. Switch names are compared without case.
CommandLine ParseCommandLine(std::wstring_view text);

}  // namespace vsk::installer
