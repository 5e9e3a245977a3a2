// What the payload locator and the payload inspection share.
#pragma once

#include <cstdint>

#include "vsk/stream.hpp"

namespace vsk {

// Reads up to `size` bytes at file offset `base` into `chunk`, never past
// kPayloadScanLimit; returns the count delivered.
std::int32_t ReadScanChunk(TStream& file, std::int64_t base, std::uint8_t* chunk,
                           std::int32_t size);

}  // namespace vsk
