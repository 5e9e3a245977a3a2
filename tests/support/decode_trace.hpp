// Runs one decoder through the codec pipeline as RunCodec does and records
// everything the outside can see: each source read (asked, delivered), each
// progress event (percentage, and what the handler left), each yield, each
// write, the expanded bytes, the sum and the failure. Two decoders that
// must behave alike are held to equal traces.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "vsk/codec_pipeline.hpp"

namespace vsk::test {

using CodecDecoder = void (*)(CodecState& state, std::int32_t Destsize);

struct TraceSetup {
  std::span<const std::uint8_t> stored;
  std::int32_t sourcesize = 0;
  std::int32_t destsize = 0;
  // Most bytes each source read delivers, used in turn (0 ends the input
  // early); empty: as many as asked.
  std::vector<std::int32_t> read_caps;
  std::int32_t key = 0;
  bool keyed = false;
  // With a progress handler: it cancels at refill k (from 0, below 32)
  // when bit k is set.
  bool progress = false;
  std::uint32_t cancel_refills = 0;
  std::int32_t output_budget = kExpandOutputBudget;
  // Bytes the destination takes before it refuses the rest.
  std::int64_t write_capacity = INT64_MAX;
  // Whether cancel_refills goes on past refill 31: refill k is then
  // cancelled when bit k % 32 is set.
  bool cancel_pattern_repeats = false;
  // The handler throws ProgressHandlerThrew at this refill (from 0) instead
  // of answering; negative: never. Shows what a decoder leaves behind when
  // the caller's handler fails in the middle of a run.
  std::int32_t throw_at_refill = -1;
};

// What the progress handler throws at TraceSetup::throw_at_refill; the trace
// records it as its failure.
struct ProgressHandlerThrew : std::runtime_error {
  ProgressHandlerThrew() : std::runtime_error("the progress handler gave up") {}
};

struct DecodeTrace {
  Bytes output;
  std::int32_t sum = -777;  // left alone when the decoder raises
  std::string failure;      // "Class: message", empty on success
  std::vector<std::string> events;

  bool operator==(const DecodeTrace&) const = default;
};

std::ostream& operator<<(std::ostream& out, const DecodeTrace& trace);

DecodeTrace TraceDecode(CodecDecoder decoder, const TraceSetup& setup);

// Where two traces first part (failure, sum, event, then output byte), for
// a failure message that points at the fault; empty when they are equal.
std::string DescribeDifference(const DecodeTrace& expected, const DecodeTrace& actual);

}  // namespace vsk::test
