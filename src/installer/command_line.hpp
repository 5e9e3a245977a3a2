// The program's command line, in one of three forms:
//
//   installer:  Varnskell.exe "/SOURCE=<setup>" "/DATA=<archive copy>"
//                             [/HANDLES=<setup>,<copy>] [/S] [/PASSIVE]
//                             [/COMPONENTS=<id>,...] [/LOG=<file>] [/LANG=<tag>]
//                             [/ALLOWDOWNGRADE] [/D=<folder>]
//     as a launcher starts it: /SOURCE= and /DATA= first, exactly once each,
//     then the two inherited handles of those files when the launcher could
//     hand them down, then the user's own switches in any order, each at
//     most once, /D= last (it takes the rest of the line);
//   uninstaller: Uninstall.exe [/S]  (or Varnskell.exe /UNINSTALL [/S]);
//   clean-up copy: <copy> /UNINSTALL /CLEANUP=<handles>  (see uninstallation.hpp).
//
// Anything else is refused: a repeated or misplaced switch, an unknown one
// (a typo such as /SILENT is never silently ignored), or a switch of the
// other role. Nothing of a refused line is used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

enum class Role : std::uint8_t { kInstall, kUninstall, kCleanUp };

struct CommandLine {
  Role role = Role::kInstall;
  // /S: no window, no message box; the exit code reports. Set for a refused
  // line too when /S stands anywhere in it, so that the refusal stays silent.
  bool silent = false;
  // Why the line is refused; empty when it is accepted.
  std::wstring refusal;

  std::wstring source;  // /SOURCE=: the setup file, which carries the second block
  std::wstring data;    // /DATA=: the copy of the first archive
  std::wstring target;  // /D=: the install folder; empty for the default
  // Switches that make the wizard's choices without a window:
  //   /COMPONENTS=a,b   exactly these components (ids), required ones added
  //   /LOG=<file>       a UTF-8 log of what the run did
  //   /LANG=<tag>       the UI language ("de", "ja", ...), not the user's
  //   /PASSIVE          no questions, a progress window only
  //   /ALLOWDOWNGRADE   an older version may replace a newer one
  std::optional<std::vector<std::wstring>> components;
  std::wstring log;
  std::wstring language;
  bool passive = false;
  bool allow_downgrade = false;
  // /HANDLES=: the inherited handles of the setup file and of the archive
  // copy (HANDLE values); empty when the launcher could hand none down.
  std::vector<std::uintptr_t> handles;
  // /CLEANUP=: the handles the clean-up copy inherits from the uninstaller.
  std::vector<std::uintptr_t> cleanup;
};

// Reads `text`, the whole command line, program name first. Arguments are
// separated by blanks; double quotes group blanks into an argument and are
// dropped. Switch names are compared without ASCII case. `named_uninstaller`:
// the program runs as Uninstall.exe, so it takes the uninstaller's switches
// only (as after a leading /UNINSTALL).
CommandLine ParseCommandLine(std::wstring_view text, bool named_uninstaller);

// What a refusal shows after its reason: the switches the role takes.
std::wstring_view UsageOf(Role role);

}  // namespace vsk::installer
