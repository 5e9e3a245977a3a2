// Runs one decoder through a codec pipeline set up as RunCodec sets it up
// and records everything the pipeline shows of the run: each source read
// (asked and delivered), each progress event, each yield, each write to the
// destination, the output, the byte sum and any exception. Two decoders
// that must behave alike are run over the same setup and their records
// compared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vsk/codec_pipeline.hpp"

namespace vsk::test {

using DecoderFunction = void (*)(CodecState&, std::int32_t);

struct DecoderRunSetup {
  std::span<const std::uint8_t> stored;
  std::int32_t destsize = 0;
  std::int32_t key = 0;
  bool keyed = false;
  // Most bytes the source hands out per Read (fewer than asked is no error).
  std::int32_t max_read = 0x7FFFFFFF;
  // Install a progress handler; it answers -1 to refill number i (from 0)
  // when bit i % 32 of cancel_mask is set, and throws at refill number
  // throw_at (when not negative).
  bool progress = false;
  std::uint32_t cancel_mask = 0;
  std::int32_t throw_at = -1;
  std::int32_t output_budget = kExpandOutputBudget;
  // Bytes the destination takes before it refuses the rest.
  std::int64_t write_capacity = INT64_MAX;
};

struct DecoderRunRecord {
  std::vector<std::uint8_t> output;
  std::optional<std::int32_t> sum;  // unset when the decoder raised
  std::string exception;            // class and message; empty if none
  std::vector<std::string> events;

  bool operator==(const DecoderRunRecord&) const = default;
};

DecoderRunRecord RecordDecoderRun(DecoderFunction decode, const DecoderRunSetup& setup);

// The first difference between two records, for a failure message; empty
// when they are equal.
std::string DescribeDifference(const DecoderRunRecord& expected, const DecoderRunRecord& actual);

}  // namespace vsk::test
