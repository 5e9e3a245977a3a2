// DecodeLH5 against DecodeLH5Reference, the decoder it replaced, on the
// same input and pipeline set-up: output, sum, failure and the whole
// sequence of reads, progress events, yields and writes must be identical.
// Input: [config][destsize: 4][key: 4][cap0][cap1][cancel mask][stored...];
// config bit 0: keyed, bit 1: progress handler, bits 2-3: chunking of the
// source reads.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "decode_trace.hpp"
#include "fuzz_support.hpp"
#include "lh5/lh5_decode_reference.hpp"
#include "vsk/decoders.hpp"

namespace {

std::vector<std::int32_t> ReadCaps(unsigned mode, std::uint8_t cap0, std::uint8_t cap1) {
  switch (mode) {
    case 1:
      return {cap0 + 1};
    case 2:
      return {cap0 + 1, cap1 * 64 + 1};
    case 3:
      return {cap0, cap1};  // a 0 ends the input early
    default:
      return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vsk::fuzz::InputReader input({data, size});
  const std::uint8_t config = input.Byte();
  // Capped so that one run stays short: at most 128 KiB of output, several
  // windows and output buffers' worth.
  const auto destsize = static_cast<std::int32_t>(input.Word32() & 0x1FFFF);
  const auto key = static_cast<std::int32_t>(input.Word32());
  const std::uint8_t cap0 = input.Byte();
  const std::uint8_t cap1 = input.Byte();
  const std::uint8_t cancel = input.Byte();
  const auto stored = input.Rest();
  const vsk::test::TraceSetup setup{
      .stored = stored,
      .sourcesize = static_cast<std::int32_t>(stored.size()),
      .destsize = destsize,
      .read_caps = ReadCaps((config >> 2) & 3, cap0, cap1),
      .key = key,
      .keyed = (config & 0x01) != 0,
      .progress = (config & 0x02) != 0,
      .cancel_refills = cancel,
  };
  const auto fast = vsk::test::TraceDecode(vsk::DecodeLH5, setup);
  const auto reference = vsk::test::TraceDecode(vsk::DecodeLH5Reference, setup);
  if (!(fast == reference)) {
    std::cerr << "DecodeLH5:\n" << fast << "\nDecodeLH5Reference:\n" << reference << "\n";
    std::abort();
  }
  return 0;
}
