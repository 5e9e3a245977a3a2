// A plain LH5 decoder, written for clarity rather than speed, that tests and
// fuzz targets hold the production DecodeLH5 to. It shares no code with
// DecodeLH5 (only the format's constants), so a fault in one is not
// repeated in the other. Only tests and fuzz targets link it, so it adds
// nothing to the engine or the launcher.
#pragma once

#include <cstdint>

#include "vsk/codec_pipeline.hpp"

namespace vsk {

// Same contract as DecodeLH5: the same bytes, sum, exceptions and the same
// order of refills, progress events, yields and writes.
void DecodeLH5Reference(CodecState& state, std::int32_t Destsize);

}  // namespace vsk
