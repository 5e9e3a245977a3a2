// The LZMA encoder of a build without liblzma (the Windows tools): LZMA
// members can be read but not written.
#include "lzma_stream_encoder.hpp"

#include "vsk/archive_writer.hpp"
#include "vsk/lzma.hpp"

namespace vsk {

class LzmaStreamEncoder::Impl {};

bool CanEncodeLzma() {
  return false;
}

LzmaStreamEncoder::LzmaStreamEncoder(int /*level*/, std::uint64_t /*stream_bytes*/,
                                     LzmaContent /*content*/) {
  throw ELzmaEncoderUnavailable();
}

LzmaStreamEncoder::~LzmaStreamEncoder() = default;

std::uint64_t LzmaStreamEncoder::MemoryUse() const {
  return 0;
}

void LzmaStreamEncoder::Write(std::span<const std::uint8_t> /*bytes*/,
                              std::vector<std::uint8_t>& /*out*/) {}

void LzmaStreamEncoder::EndMember(bool /*last*/, std::vector<std::uint8_t>& /*out*/) {}

}  // namespace vsk
