// The fast DecodeLH5 against DecodeLH5Reference, the decoder it replaced:
// over streams from our encoder, hand-made streams with codes of every
// length, truncated and corrupted ones, each read in chunks of many sizes,
// keyed, cancelled by the progress handler and cut short by the output
// budget or the destination, the two must leave identical traces: the same
// bytes, sum and failure, and the same reads, progress events, yields and
// writes in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "codec_helpers.hpp"
#include "decode_trace.hpp"
#include "lh5/lh5_decode_reference.hpp"
#include "lh5_test_stream.hpp"
#include "vsk/decoders.hpp"
#include "vsk/encoders.hpp"

namespace vsk::test {
namespace {

struct NamedStream {
  std::string name;
  Bytes stored;
  std::int32_t expanded;  // the size the stream was made for
};

// Text-like bytes: words from a small vocabulary, so matches of all lengths
// and distances occur, with a stretch of random bytes for long literals.
Bytes MixedData(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",   "archive ", "member ",  "window ", "of ",
                                       "setup ", "a ",       "decoder ", "\n",      "bytes "};
  std::mt19937 rng(seed);
  Bytes data;
  while (data.size() < size) {
    if (rng() % 50 == 0) {
      const Bytes noise = RandomBytes(rng() % 300, rng());
      data.insert(data.end(), noise.begin(), noise.end());
    }
    const std::string word = kWords[rng() % std::size(kWords)];
    data.insert(data.end(), word.begin(), word.end());
  }
  data.resize(size);
  return data;
}

// Blocks with random codes over all symbols (long codewords through the
// trees included) and random tokens, as another encoder might write them.
NamedStream RandomCodeStream(std::uint32_t seed, std::vector<std::size_t> block_sizes) {
  Lh5BitWriter out;
  std::vector<Lh5Token> all;
  for (const Lh5Block& block : RandomBlocks(seed, block_sizes)) {
    PutBlock(out, block);
    all.insert(all.end(), block.tokens.begin(), block.tokens.end());
  }
  return {"random codes " + std::to_string(seed), out.Finish(),
          static_cast<std::int32_t>(ExpandTokens(all).size())};
}

NamedStream Encoded(const std::string& name, const Bytes& data) {
  return {name, EncodeLH5(data), static_cast<std::int32_t>(data.size())};
}

// Flips one bit every `step` bytes from `first` on: damaged tables, codes
// and tokens.
NamedStream Corrupted(NamedStream stream, std::size_t first, std::size_t step, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = first; i < stream.stored.size(); i += step)
    stream.stored[i] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
  stream.name += " corrupted from " + std::to_string(first);
  return stream;
}

NamedStream Truncated(NamedStream stream, std::size_t keep) {
  stream.stored.resize(std::min(keep, stream.stored.size()));
  stream.name += " truncated to " + std::to_string(stream.stored.size());
  return stream;
}

std::vector<NamedStream> Streams() {
  std::vector<NamedStream> streams = {
      Encoded("encoded text 70000", MixedData(70000, 1)),
      Encoded("encoded random 20000", RandomBytes(20000, 2)),
      Encoded("encoded zeros 100000", Bytes(100000, 0)),
      Encoded("encoded 1 byte", Bytes{'x'}),
      RandomCodeStream(3, {1, 3000, 250, 4000}),
      RandomCodeStream(4, {9000}),
      // Blocks shorter than the fast loop's run of literals, between longer ones.
      RandomCodeStream(5, {2, 1, 3, 5000, 4, 2, 3000, 1, 5}),
      // Blocks that end with one or two symbols after the fast loop's last
      // run: single steps far from a refill, with output held back.
      RandomCodeStream(9, {3001, 3002, 1, 2, 4, 6001}),
  };
  streams.push_back(Truncated(streams[0], 5000));
  streams.push_back(Truncated(streams[4], 3));
  streams.push_back(Corrupted(streams[0], 2, 1, 5));        // the first block's tables
  streams.push_back(Corrupted(streams[0], 3000, 997, 6));   // codewords here and there
  streams.push_back(Corrupted(streams[4], 1000, 1500, 7));  // long codewords too
  streams.push_back({"no bytes", {}, 1000});
  streams.push_back({"random bytes", RandomBytes(3000, 8), 50000});
  return streams;
}

// What the pipeline is asked to do with a stream.
struct Variant {
  std::string name;
  TraceSetup setup;
};

std::vector<Variant> Variants(const NamedStream& stream) {
  const auto size = static_cast<std::int32_t>(stream.stored.size());
  const std::int32_t n = stream.expanded;
  TraceSetup base{.stored = stream.stored, .sourcesize = size, .destsize = n};
  auto with = [&](auto change) {
    TraceSetup setup = base;
    change(setup);
    return setup;
  };
  return {
      {"whole reads", base},
      {"reads of 1 byte", with([](TraceSetup& s) { s.read_caps = {1}; })},
      {"reads of 7, 8, 9, 4093", with([](TraceSetup& s) {
         s.read_caps = {7, 8, 9, 4093};
       })},
      {"a read of 0 after 100", with([](TraceSetup& s) {
         s.read_caps = {100, 0, 8192};
       })},
      {"progress, no cancel", with([](TraceSetup& s) { s.progress = true; })},
      {"cancel first refill", with([](TraceSetup& s) { s.progress = true, s.cancel_refills = 1; })},
      {"cancel refills 1, 2 of 200-byte reads", with([](TraceSetup& s) {
         s.read_caps = {200};
         s.progress = true;
         s.cancel_refills = 0b110;
       })},
      {"keyed", with([&](TraceSetup& s) {
         s.key = 0x5A17C3E9;
         s.keyed = true;
         s.read_caps = {4093};
       })},
      {"destsize 0", with([](TraceSetup& s) { s.destsize = 0; })},
      {"destsize -5", with([](TraceSetup& s) { s.destsize = -5; })},
      {"destsize short by 1000", with([&](TraceSetup& s) { s.destsize = std::max(n - 1000, 1); })},
      {"destsize long by 20000", with([&](TraceSetup& s) { s.destsize = n + 20000; })},
      {"sourcesize short", with([&](TraceSetup& s) { s.sourcesize = size / 2; })},
      {"output budget 9000", with([](TraceSetup& s) { s.output_budget = 9000; })},
      {"destination takes 10000", with([](TraceSetup& s) { s.write_capacity = 10000; })},
  };
}

TEST(DecodeLH5Differential, LeavesTheSameTraceAsTheReference) {
  for (const NamedStream& stream : Streams()) {
    for (const Variant& variant : Variants(stream)) {
      SCOPED_TRACE(stream.name + ", " + variant.name);
      const DecodeTrace fast = TraceDecode(DecodeLH5, variant.setup);
      const DecodeTrace reference = TraceDecode(DecodeLH5Reference, variant.setup);
      ASSERT_EQ(fast, reference);
    }
  }
}

// The traces are worth comparing only if they show the pipeline at work:
// chunks, events and writes in numbers, and a failure where one belongs.
TEST(DecodeLH5Differential, TracesShowWhatTheyCompare) {
  const NamedStream text = Encoded("text", MixedData(70000, 1));
  const DecodeTrace whole =
      TraceDecode(DecodeLH5, {.stored = text.stored,
                              .sourcesize = static_cast<std::int32_t>(text.stored.size()),
                              .destsize = text.expanded,
                              .read_caps = {1000},
                              .progress = true});
  EXPECT_EQ(whole.output, MixedData(70000, 1));
  EXPECT_EQ(whole.sum, ByteSum(whole.output));
  EXPECT_GT(std::ranges::count_if(whole.events,
                                  [](const std::string& e) { return e.starts_with("progress"); }),
            5);
  EXPECT_EQ(whole.events.back(), "write " + std::to_string(70000 % 8192));

  const NamedStream broken = Corrupted(text, 2, 1, 5);
  const DecodeTrace refused =
      TraceDecode(DecodeLH5, {.stored = broken.stored,
                              .sourcesize = static_cast<std::int32_t>(broken.stored.size()),
                              .destsize = broken.expanded});
  EXPECT_EQ(refused.failure, "ELZHBadDecodeTable: Bad decode table in archive!");
  EXPECT_EQ(refused.sum, -777);
}

}  // namespace
}  // namespace vsk::test
