// DecodeLZH1 against DecodeLZH1Reference, the plain one-bit-at-a-time
// decoder: over our encoder's streams and damaged copies of them, with
// short source reads, cancelling and failing progress handlers, keys, a
// small output budget and a destination that fills up, both must give the
// same output, sum, exception and sequence of reads, progress events,
// yields and writes.
#include <gtest/gtest.h>

#include <string>

#include "codec_event_log.hpp"
#include "codec_helpers.hpp"
#include "codecs/lzh1/lzh1_decode_reference.hpp"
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
  DecoderRunSetup pipeline;
};

const Variation kVariations[] = {
    {.name = "as stored"},
    {.name = "Destsize half the data", .destsize_share = 0.5},
    {.name = "Destsize 1", .destsize_share = 0.0, .extra_destsize = 1},
    {.name = "Destsize beyond the data", .extra_destsize = 5000},
    {.name = "stream cut in half", .kept = 0.5},
    {.name = "stream cut to one byte", .kept = 0.0},
    {.name = "reads of 1 byte", .pipeline = {.max_read = 1}},
    {.name = "reads of 7 bytes", .pipeline = {.max_read = 7}},
    {.name = "reads of 1000 bytes", .pipeline = {.max_read = 1000}},
    {.name = "progress, never cancelled", .pipeline = {.progress = true}},
    {.name = "first refill cancelled", .pipeline = {.progress = true, .cancel_mask = 1}},
    {.name = "every other refill cancelled, short reads",
     .pipeline = {.max_read = 300, .progress = true, .cancel_mask = 0xAAAAAAAA}},
    {.name = "handler throws at the third refill",
     .pipeline = {.max_read = 2000, .progress = true, .throw_at = 2}},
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
      DecoderRunSetup setup = v.pipeline;
      setup.stored = member;
      setup.destsize =
          static_cast<std::int32_t>(static_cast<double>(sample.data.size()) * v.destsize_share) +
          v.extra_destsize;
      const DecoderRunRecord expected = RecordDecoderRun(DecodeLZH1Reference, setup);
      const DecoderRunRecord actual = RecordDecoderRun(DecodeLZH1, setup);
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
      DecoderRunSetup setup{.stored = stored, .destsize = 60000, .max_read = max_read};
      const DecoderRunRecord expected = RecordDecoderRun(DecodeLZH1Reference, setup);
      const DecoderRunRecord actual = RecordDecoderRun(DecodeLZH1, setup);
      EXPECT_TRUE(expected == actual) << "seed " << seed << ", reads of " << max_read << ": "
                                      << DescribeDifference(expected, actual);
    }
  }
}

}  // namespace
}  // namespace vsk::test
