// Branding a launcher: its application icon, version information and
// execution level, rewritten in a copy of its image.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "branding/brand_bytes.hpp"
#include "branding/icon_file.hpp"
#include "branding/version_info.hpp"

namespace vsk::tools {

struct Branding {
  std::vector<IconImage> Icon;  // none: keep the icon
  VersionEdits Version;
  std::optional<std::string> ExecutionLevel;

  bool Empty() const { return Icon.empty() && Version.Empty() && !ExecutionLevel; }
};

// The launcher image `launcher` with `branding` applied and its resources
// rebuilt (see WithResources). The CheckSum field is left as it was.
// BrandingError when the image cannot take it.
Bytes BrandLauncher(ByteView launcher, const Branding& branding);

}  // namespace vsk::tools
