// The most memory this process has held at once, for tools that state it.
#pragma once

#include <cstdint>
#include <optional>

namespace vsk::tools {

// Peak resident memory in bytes; nullopt where the system does not say.
std::optional<std::uint64_t> PeakMemoryBytes();

}  // namespace vsk::tools
