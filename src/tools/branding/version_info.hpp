// The version information resource (RT_VERSION): VS_VERSIONINFO with its
// fixed part (VS_FIXEDFILEINFO: the version numbers Windows compares) and
// its string tables (StringFileInfo: the texts Explorer shows).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "branding/resource_tree.hpp"

namespace vsk::tools {

struct VersionNumber {
  std::array<std::uint16_t, 4> Parts{};  // major, minor, build, revision
};

// "2", "2.3", "2.3.4" or "2.3.4.5": decimal numbers from 0 to 65535, the
// missing ones 0. Nothing for any other text.
std::optional<VersionNumber> ParseVersionNumber(std::string_view text);

struct VersionEdits {
  // Keys and their new values, applied in order; keys match without regard
  // to the case of ASCII letters, as Windows looks them up.
  std::vector<std::pair<std::u16string, std::u16string>> Strings;
  std::optional<VersionNumber> FileVersion;
  std::optional<VersionNumber> ProductVersion;

  bool Empty() const { return Strings.empty() && !FileVersion && !ProductVersion; }
};

// Whether two version keys are the same to Windows, which looks them up
// without regard to the case of ASCII letters.
bool SameVersionKey(std::u16string_view a, std::u16string_view b);

// Applies `edits` to the version information, in every language it has;
// an image without one gets it. A string table missing from it is added.
// BrandingError when the existing resource is damaged.
void EditVersionInfo(ResourceList& resources, const VersionEdits& edits);

}  // namespace vsk::tools
