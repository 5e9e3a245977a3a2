// The branding options of `vskarc stamp` (--icon, --version-info,
// --execution-level), turned into what the launcher's copy gets.
#pragma once

#include <string>

#include "branding/launcher_branding.hpp"
#include "cli_options.hpp"

namespace vsk::tools {

// UsageError for a malformed value (an unknown level, a --version-info
// without '=', a version number that is not 1 to 4 numbers of 16 bits);
// ToolError for an icon file that cannot be read or is not an icon.
Branding BrandingFromOptions(const ParsedArgs& args);

// `launcher` (read from `path`) with `branding` applied; ToolError naming
// `path` when it cannot take it.
Bytes BrandLauncherFile(const std::string& path, ByteView launcher, const Branding& branding);

}  // namespace vsk::tools
