// DecodeLZH1 against DecodeLZH1Reference on the same run: both must give
// the same output, sum, exception and sequence of pipeline events (source
// reads and their sizes, progress events, yields, writes).
//
// Input: [config][destsize: 4][key: 4][read size][cancel pattern][stored].
// config bit 0: keyed; bit 1: a progress handler, which cancels the refills
// the pattern marks and, with bit 2, throws at refill (pattern >> 5); bit 3:
// an output budget of half of Destsize; bit 4: a destination that takes a
// third of Destsize. Read size 0 reads whole chunks; otherwise the source
// hands out at most 1 to 15, or a multiple of 33, bytes per read.
#include <cstdint>
#include <vector>

#include "decode_trace.hpp"
#include "fuzz_support.hpp"
#include "lzh1/lzh1_decode_reference.hpp"
#include "vsk/decoders.hpp"

namespace {

std::vector<std::int32_t> ReadCaps(std::uint8_t code) {
  if (code == 0) return {};
  return {code < 16 ? code : 33 * code};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vsk::fuzz::InputReader input({data, size});
  const std::uint8_t config = input.Byte();
  // At most 64 KiB of output keeps a run short; short input decodes as zero
  // bits up to Destsize.
  const auto destsize = static_cast<std::int32_t>(input.Word32() & 0xFFFF);
  vsk::test::TraceSetup setup;
  setup.destsize = destsize;
  setup.key = static_cast<std::int32_t>(input.Word32());
  setup.keyed = (config & 0x01) != 0;
  setup.read_caps = ReadCaps(input.Byte());
  const std::uint8_t pattern = input.Byte();
  setup.progress = (config & 0x02) != 0;
  setup.cancel_refills = pattern * 0x01010101u;
  setup.cancel_pattern_repeats = true;
  if ((config & 0x04) != 0) setup.throw_at_refill = pattern >> 5;
  if ((config & 0x08) != 0) setup.output_budget = destsize / 2;
  setup.write_capacity = (config & 0x10) != 0 ? destsize / 3 : 1 << 17;
  setup.stored = input.Rest();
  setup.sourcesize = static_cast<std::int32_t>(setup.stored.size());

  const auto expected = vsk::test::TraceDecode(vsk::DecodeLZH1Reference, setup);
  const auto actual = vsk::test::TraceDecode(vsk::DecodeLZH1, setup);
  if (!(expected == actual))
    vsk::fuzz::Fail("DecodeLZH1 differs from the reference: " +
                    vsk::test::DescribeDifference(expected, actual));
  return 0;
}
