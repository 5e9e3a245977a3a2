// The plain LZH1 decoder that DecodeLZH1 must match event for event. Only
// tests and fuzz targets link it (library vsk_lzh1_reference, tests/oracles).
#pragma once

#include <cstdint>

#include "vsk/codec_pipeline.hpp"

namespace vsk {

// Same contract as DecodeLZH1.
void DecodeLZH1Reference(CodecState& state, std::int32_t Destsize);

}  // namespace vsk
