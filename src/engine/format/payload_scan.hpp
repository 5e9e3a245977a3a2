// What the payload locator and the payload inspection share.
#pragma once

#include <cstdint>

#include "vsk/payload.hpp"
#include "vsk/stream.hpp"

namespace vsk {

// The first place in [begin, end) where `text` starts whole, or `end`.
const std::uint8_t* FindMarkerText(const std::uint8_t* begin, const std::uint8_t* end,
                                   MarkerText text);

// Reads up to `size` bytes at file offset `base` into `chunk`, never past
// kPayloadScanLimit; returns the count delivered.
std::int32_t ReadScanChunk(TStream& file, std::int64_t base, std::uint8_t* chunk,
                           std::int32_t size);

}  // namespace vsk
