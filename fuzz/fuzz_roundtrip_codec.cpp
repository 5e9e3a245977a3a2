// One encoder against its decoder (FUZZ_METHOD selects the method): the
// input is a member's data. Encoded, then expanded through RunCodec, it must
// come back byte for byte with the byte sum the pipeline reports.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vsk/archive_format.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/encoders.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/memory_stream.hpp"

namespace {

// Caps one run at a few milliseconds while still spanning several LH5 and
// LZH1 windows and the pipeline's 8192-byte buffers.
constexpr std::size_t kMaxMemberSize = 1 << 15;

std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data) {
#if FUZZ_METHOD == 1
  return vsk::EncodeRLE(data);
#elif FUZZ_METHOD == 2
  return vsk::EncodeLZH1(data);
#elif FUZZ_METHOD == 4
  return vsk::EncodeLH5(data);
#else
#error "FUZZ_METHOD names a method with a built-in encoder: 1, 2 or 4"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> member(data, std::min(size, kMaxMemberSize));
  const std::vector<std::uint8_t> stored = Encode(member);
  vsk::TVSInstCompress component;
  vsk::TMemoryStream source(stored);
  vsk::TMemoryStream dest;
  std::int32_t sum = 0;
  try {
    vsk::RunCodec(component, dest, source, static_cast<std::int32_t>(stored.size()),
                  static_cast<std::int32_t>(member.size()), FUZZ_METHOD, sum, false);
  } catch (const vsk::Exception& failure) {
    vsk::fuzz::Fail("expanding what the encoder made raised " + failure.ClassName() + ": " +
                    failure.Message());
  }
  if (!std::equal(member.begin(), member.end(), dest.Memory().begin(), dest.Memory().end())) {
    vsk::fuzz::Fail("expanded " + std::to_string(dest.Memory().size()) +
                    " bytes that differ from the " + std::to_string(member.size()) + " encoded");
  }
  if (sum != vsk::fuzz::ByteSum(member)) vsk::fuzz::Fail("the byte sum differs");
  return 0;
}
