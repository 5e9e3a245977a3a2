// DecodeLZH1 against DecodeLZH1Reference, the plain one-bit-at-a-time
// decoder: over our encoder's streams and damaged copies of them, with
// short source reads, cancelling and failing progress handlers, keys, a
// small output budget and a destination that fills up, both must give the
// same output, sum, exception and sequence of reads, progress events,
// yields and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec_helpers.hpp"
#include "decode_trace.hpp"
#include "lzh1/lzh1_decode_reference.hpp"
#include "vsk/decoders.hpp"
#include "vsk/encoders.hpp"

namespace vsk::test {
namespace {

struct Sample {
  const char* name;
  Bytes data;
};

Bytes Lines(int count) {
  Bytes text;
  for (int i = 0; i < count; ++i) {
    const Bytes line = ToBytes("line " + std::to_string(i * 7919 % 1000) + " of the text\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

std::vector<Sample> Samples() {
  Bytes runs(20000, 'a');
  runs.insert(runs.end(), 300, 'b');
  // Over 32454 literal symbols: the model is rescaled during the stream.
  return {{"text", Lines(3000)},
          {"random, rescaled twice", RandomBytes(70000, 11)},
          {"long runs", runs},
          {"one byte", Bytes{0x42}}};
}

// How a case changes the plain run of a sample: stored bytes kept, Destsize
// relative to the data, and the pipeline's settings.
struct Variation {
  const char* name;
  double kept = 1.0;  // share of the stored bytes the member holds
  double destsize_share = 1.0;
  std::int32_t extra_destsize = 0;
  TraceSetup pipeline;
};

const Variation kVariations[] = {
    {.name = "as stored"},
    {.name = "Destsize half the data", .destsize_share = 0.5},
    {.name = "Destsize 1", .destsize_share = 0.0, .extra_destsize = 1},
    {.name = "Destsize beyond the data", .extra_destsize = 5000},
    {.name = "stream cut in half", .kept = 0.5},
    {.name = "stream cut to one byte", .kept = 0.0},
    {.name = "reads of 1 byte", .pipeline = {.read_caps = {1}}},
    {.name = "reads of 7 bytes", .pipeline = {.read_caps = {7}}},
    {.name = "reads of 1000 bytes", .pipeline = {.read_caps = {1000}}},
    {.name = "progress, never cancelled", .pipeline = {.progress = true}},
    {.name = "first refill cancelled",
     .pipeline = {.progress = true, .cancel_refills = 1, .cancel_pattern_repeats = true}},
    {.name = "every other refill cancelled, short reads",
     .pipeline = {.read_caps = {300},
                  .progress = true,
                  .cancel_refills = 0xAAAAAAAA,
                  .cancel_pattern_repeats = true}},
    {.name = "handler throws at the third refill",
     .pipeline = {.read_caps = {2000}, .progress = true, .throw_at_refill = 2}},
    {.name = "keyed", .pipeline = {.key = 0x5A3C9601, .keyed = true}},
    {.name = "output budget runs out", .pipeline = {.output_budget = 9000}},
    {.name = "destination full", .pipeline = {.write_capacity = 10000}},
};

TEST(DecodeLZH1Differential, MatchesTheReferenceEventForEvent) {
  for (const Sample& sample : Samples()) {
    const Bytes stored = EncodeLZH1(sample.data);
    for (const Variation& v : kVariations) {
      const auto kept = std::max<std::size_t>(
          1, static_cast<std::size_t>(static_cast<double>(stored.size()) * v.kept));
      const Bytes member(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(kept));
      TraceSetup setup = v.pipeline;
      setup.stored = member;
      setup.sourcesize = static_cast<std::int32_t>(member.size());
      setup.destsize =
          static_cast<std::int32_t>(static_cast<double>(sample.data.size()) * v.destsize_share) +
          v.extra_destsize;
      const DecodeTrace expected = TraceDecode(DecodeLZH1Reference, setup);
      const DecodeTrace actual = TraceDecode(DecodeLZH1, setup);
      EXPECT_TRUE(expected == actual)
          << sample.name << ", " << v.name << ": " << DescribeDifference(expected, actual);
    }
  }
}

TEST(DecodeLZH1Differential, GarbageMatchesTheReference) {
  // Arbitrary bits make deep, lopsided trees and any distance.
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    const Bytes stored = RandomBytes(20000, seed);
    for (const std::int32_t max_read : {1, 513, 8192}) {
      const TraceSetup setup{.stored = stored,
                             .sourcesize = static_cast<std::int32_t>(stored.size()),
                             .destsize = 60000,
                             .read_caps = {max_read}};
      const DecodeTrace expected = TraceDecode(DecodeLZH1Reference, setup);
      const DecodeTrace actual = TraceDecode(DecodeLZH1, setup);
      EXPECT_TRUE(expected == actual) << "seed " << seed << ", reads of " << max_read << ": "
                                      << DescribeDifference(expected, actual);
    }
  }
}

// The comparisons above are only as strong as the handler's script: a
// handler that never threw, or stopped cancelling after refill 31, would
// leave those cases comparing plain runs.
TEST(DecodeLZH1Differential, HandlerScriptsTakeEffect) {
  const Bytes stored = EncodeLZH1(RandomBytes(70000, 11));
  const TraceSetup base{.stored = stored,
                        .sourcesize = static_cast<std::int32_t>(stored.size()),
                        .destsize = 70000,
                        .read_caps = {100},
                        .progress = true};
  const auto progress_events = [](const DecodeTrace& trace, const std::string& ending) {
    return std::ranges::count_if(trace.events, [&](const std::string& e) {
      return e.starts_with("progress") && e.ends_with(ending);
    });
  };

  TraceSetup throwing = base;
  throwing.throw_at_refill = 2;
  const DecodeTrace thrown = TraceDecode(DecodeLZH1, throwing);
  EXPECT_EQ(thrown.failure, "handler: the progress handler gave up");
  EXPECT_EQ(progress_events(thrown, ""), 3);
  EXPECT_EQ(progress_events(thrown, " -> throws"), 1);

  TraceSetup repeating = base;
  repeating.cancel_refills = 1;
  repeating.cancel_pattern_repeats = true;
  const DecodeTrace cancelled = TraceDecode(DecodeLZH1, repeating);
  const auto refills = progress_events(cancelled, "");
  ASSERT_GT(refills, 64);
  EXPECT_EQ(progress_events(cancelled, " -> -1"), (refills + 31) / 32);
}

}  // namespace
}  // namespace vsk::test
