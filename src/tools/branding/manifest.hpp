// The application manifest (RT_MANIFEST 1): the execution level Windows
// starts the program with (requestedExecutionLevel's level attribute).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "branding/resource_tree.hpp"

namespace vsk::tools {

inline constexpr std::array<std::string_view, 3> kExecutionLevels = {
    "asInvoker", "highestAvailable", "requireAdministrator"};

// The level as the manifest spells it, for `text` in any letter case.
std::optional<std::string_view> ExecutionLevelNamed(std::string_view text);

// `manifest` (UTF-8 XML) with the value of requestedExecutionLevel's level
// attribute replaced; everything else stays byte for byte. BrandingError
// when it has no such attribute.
std::string WithExecutionLevel(std::string_view manifest, std::string_view level);

// Sets the level in the process manifest, in every language it has.
// BrandingError when the image has no manifest.
void SetExecutionLevel(ResourceList& resources, std::string_view level);

}  // namespace vsk::tools
