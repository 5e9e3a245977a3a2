// One encoder against its decoder (FUZZ_METHOD selects the method): the
// input is a member's data. Encoded, then expanded through RunCodec, it must
// come back byte for byte with the byte sum the pipeline reports.
//
// For LH5 the input starts with [level: byte % 9 + 1] [cut: 2 bytes]: a
// cut inside the data compresses it as two segments, the second seeing the
// bytes before the cut as its history, joined into one stream.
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

#if FUZZ_METHOD == 4
std::vector<std::uint8_t> EncodeLH5InTwoSegments(std::span<const std::uint8_t> data,
                                                 std::size_t cut, int level) {
  vsk::Lh5BitJoiner joiner;
  joiner.Append(vsk::EncodeLH5Segment({}, data.first(cut), level));
  const std::size_t history = std::min(cut, vsk::kLh5HistorySize);
  joiner.Append(
      vsk::EncodeLH5Segment(data.subspan(cut - history, history), data.subspan(cut), level));
  return joiner.Finish();
}
#endif

struct Case {
  std::span<const std::uint8_t> member;
  std::vector<std::uint8_t> stored;
};

Case Encode(std::span<const std::uint8_t> input) {
#if FUZZ_METHOD == 1
  const auto member = input.first(std::min(input.size(), kMaxMemberSize));
  return {member, vsk::EncodeRLE(member)};
#elif FUZZ_METHOD == 2
  const auto member = input.first(std::min(input.size(), kMaxMemberSize));
  return {member, vsk::EncodeLZH1(member)};
#elif FUZZ_METHOD == 4
  vsk::fuzz::InputReader reader(input);
  const int level = vsk::kMinLevel + reader.Byte() % (vsk::kMaxLevel - vsk::kMinLevel + 1);
  const std::size_t cut = reader.Byte() | static_cast<std::size_t>(reader.Byte()) << 8;
  const auto member = reader.Take(kMaxMemberSize);
  if (cut > 0 && cut < member.size()) return {member, EncodeLH5InTwoSegments(member, cut, level)};
  return {member, vsk::EncodeLH5(member, {}, level)};
#else
#error "FUZZ_METHOD names a method with a built-in encoder: 1, 2 or 4"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [member, stored] = Encode({data, size});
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
