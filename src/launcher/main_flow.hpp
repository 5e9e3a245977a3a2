// The launcher's one line of work: find the payload in its own file, copy
// the first archive to a temporary file, expand the installer program from
// it and run the installer to its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher_platform.hpp"
#include "vsk/payload.hpp"

namespace vsk::launcher {

inline constexpr std::uint16_t kShowNormal = 1;

// The parameter string handed to the installer:
// "/SOURCE=<source>" "/DATA=<data>", each switch quoted with its path, then
// /HANDLES=<setup>,<data> when the installer inherits the two files'
// handles, then the setup's own arguments, verbatim, when it has any
// (Setup.exe /S hands the installer /S).
std::string MakeInstallerParameters(const std::string& source_path, const std::string& data_path,
                                    const std::optional<HandedHandles>& handles,
                                    const std::string& own_arguments);

// `value` in decimal digits.
std::string Decimal(std::uint64_t value);

// The first switch in the setup's own arguments that only the launcher may
// hand the installer ("/SOURCE=", "/DATA=", "/HANDLES=", "/CLEANUP=",
// "/UNINSTALL"), without regard to case, wherever an argument may start.
std::optional<std::string_view> ReservedSwitchIn(std::string_view arguments);

// Whether the setup's own arguments hold /S (any case): a silent run, which
// shows no window and reports through its exit code only.
bool AsksForSilence(std::string_view arguments);

// What a Windows command line holds after its program name, without the
// blanks in front. The program name ends as the system's own parsing ends
// it: at the closing quote when it starts with one (no escapes), otherwise
// at the first blank.
std::string ArgumentsAfterProgramName(std::string_view command_line);

// Everything up to and including the last "\" or ":" of `path`.
std::string DirectoryPart(const std::string& path);

// The report text: "Exception <class> in module <module> at <address>." and a
// line feed, then the message with a "." added unless it ends in one.
std::string FormatErrorReport(const ErrorReport& report, const std::string& module_name);

// What the error report shows for a failure, and for want of memory.
ErrorReport ReportOf(const Exception& failure);
ErrorReport OutOfMemoryReport();

// Runs the whole flow and returns the process exit code: the installer's,
// 0 for a launcher without payload, 1639 for a refused command line, 1
// after the error report. `payload_digest` is the
// digest stamped into the launcher's own image. Built without exceptions
// (Setup.exe), it returns only from the normal paths: the program's
// FailWithoutExceptions reports and ends the run.
int RunLauncher(LauncherPlatform& platform, MarkerText marker_text, PayloadDigest payload_digest);

}  // namespace vsk::launcher
