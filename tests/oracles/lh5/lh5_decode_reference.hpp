// The LH5 decoder as it stood before the fast decoder replaced it: kept
// unchanged as the reference that tests and fuzz targets hold the
// production DecodeLH5 to. Only tests and fuzz targets link it, so it adds
// nothing to the engine or the launcher.
#pragma once

#include <cstdint>

#include "vsk/codec_pipeline.hpp"

namespace vsk {

// Same contract as DecodeLH5: the same bytes, sum, exceptions and the same
// order of refills, progress events, yields and writes.
void DecodeLH5Reference(CodecState& state, std::int32_t Destsize);

}  // namespace vsk
