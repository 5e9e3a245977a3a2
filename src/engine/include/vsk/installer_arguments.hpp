// What a setup's launcher hands the installer it starts, as the installer's
// command line holds it:
//
//   "/SOURCE=<setup>" "/DATA=<archive copy>" [/HANDLES=<setup>,<copy>] [the user's own...]
//
// "/SOURCE=" and "/DATA=" come first, once each; the paths are the files'
// final paths. "/HANDLES=" names two handles the installer inherits, open on
// those very files (absent only when the installer was started through the
// shell, which hands on no handle): an installer reads through them, so
// that what it reads is what the launcher checked, whatever a path leads to
// by now. The user's own arguments to Setup.exe follow; none of them can be
// one of these switches, which the launcher refuses from its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vsk {

inline constexpr std::string_view kSourceSwitch = "/SOURCE=";
inline constexpr std::string_view kDataSwitch = "/DATA=";
inline constexpr std::string_view kHandlesSwitch = "/HANDLES=";

struct InstallerArguments {
  std::string source;  // the setup file
  std::string data;    // the copy of its first archive
  // The inherited handles (HANDLE values) of the two files, when given.
  std::optional<std::uint64_t> source_handle;
  std::optional<std::uint64_t> data_handle;
  // The user's own arguments, in order.
  std::vector<std::string> user_arguments;
};

struct InstallerArgumentsOrError {
  std::optional<InstallerArguments> arguments;
  std::string error;  // why not, when `arguments` is empty
};

// Whether `argument` starts with the switch `name` (upper-case), without
// regard to the case of ASCII letters.
bool HasSwitch(std::string_view argument, std::string_view name);

// Reads the installer's arguments (without the program name), as the
// system splits them (CommandLineToArgvW, __wargv). Refuses, with a
// sentence that says why, a command line whose first two arguments are not
// "/SOURCE=" and "/DATA=" with a path each, a malformed "/HANDLES=", and any
// of the three switches again among the user's arguments. Switch names are
// compared without regard to the case of ASCII letters.
InstallerArgumentsOrError ParseInstallerArguments(std::span<const std::string> arguments);

}  // namespace vsk
