/*
 * Runs a decoder over in-memory streams that append each read and write to one shared event list,
 * together with progress and yield events, and packs the output, sum, exception and events into a
 * DecoderRunRecord. The source hands out at most max_read bytes per read and the sink refuses
 * bytes beyond write_capacity, so decoders meet short reads and short writes. DescribeDifference
 * names the first field in which two records disagree.
 */
#include "codec_event_log.hpp"

#include <algorithm>
#include <stdexcept>

#include "vsk/exceptions.hpp"
#include "vsk/memory_stream.hpp"

namespace vsk::test {

namespace {

using EventLog = std::vector<std::string>;

class LoggedSource final : public TMemoryStream {
 public:
  LoggedSource(std::span<const std::uint8_t> bytes, std::int32_t max_read, EventLog& log)
      : TMemoryStream(bytes), max_read_(max_read), log_(log) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t n = TMemoryStream::Read(buffer, std::min(count, max_read_));
    // Logs the count the decoder asked for beside what it got, e.g. "read 4096 got 100" under a
    // cap of 100.
    log_.push_back("read " + std::to_string(count) + " got " + std::to_string(n));
    return n;
  }

 private:
  std::int32_t max_read_;
  EventLog& log_;
};

class LoggedSink final : public TStream {
 public:
  LoggedSink(std::int64_t capacity, EventLog& log) : capacity_(capacity), log_(log) {}
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int64_t room = capacity_ - static_cast<std::int64_t>(bytes.size());
    // The clamp keeps the stored size within the capacity; with capacity 10 and 8 bytes held, a
    // write of 5 takes 2 and later writes take 0.
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, count));
    const auto* from = static_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), from, from + n);
    log_.push_back("write " + std::to_string(count) + " took " + std::to_string(n));
    return n;
  }
  std::int32_t Seek(std::int32_t, TSeekOrigin) override {
    // Arguments are ignored; the position reported is always the number of bytes held.
    return static_cast<std::int32_t>(bytes.size());
  }

  std::vector<std::uint8_t> bytes;

 private:
  std::int64_t capacity_;
  EventLog& log_;
};

}  // namespace

DecoderRunRecord RecordDecoderRun(DecoderFunction decode, const DecoderRunSetup& setup) {
  DecoderRunRecord record;
  EventLog& log = record.events;
  LoggedSource source(setup.stored, setup.max_read, log);
  LoggedSink dest(setup.write_capacity, log);
  TShowProgressEvent progress;
  std::int32_t refills = 0;
  if (setup.progress) {
    progress = [&](std::int32_t& percentage) {
      // Numbered before the increment, so the first refill is 0 and the default throw_at of -1
      // never matches.
      const std::int32_t refill = refills++;
      log.push_back("progress " + std::to_string(percentage));
      if (refill == setup.throw_at) throw std::runtime_error("handler gave up");
      // Only bit refill % 32 is consulted, so the mask pattern repeats every 32 refills.
      if ((setup.cancel_mask >> (refill % 32) & 1u) != 0) percentage = -1;
    };
  }
  CodecRunOptions options;
  options.OutputBudget = setup.output_budget;
  options.Yield = [&log] { log.push_back("yield"); };
  try {
    CodecState state(source, dest, static_cast<std::int32_t>(setup.stored.size()), setup.key,
                     setup.keyed, progress, options);
    decode(state, setup.destsize);
    // Set only when decode returned; an exception from decode leaves the sum unset.
    record.sum = state.OutputSum();
    state.Flush();
  } catch (const Exception& e) {
    record.exception = e.ClassName() + ": " + e.what();
  } catch (const std::exception& e) {
    record.exception = std::string("std::exception: ") + e.what();
  }
  // Kept after an exception too, holding whatever reached the sink before it.
  record.output = std::move(dest.bytes);
  return record;
}

std::string DescribeDifference(const DecoderRunRecord& expected, const DecoderRunRecord& actual) {
  // The fields are compared in a fixed order, so the message names the exception first, then the
  // sum, then events, then output.
  if (expected == actual) return {};
  if (expected.exception != actual.exception)
    return "exception '" + expected.exception + "' vs '" + actual.exception + "'";
  if (expected.sum != actual.sum) return "sum differs (or is set in one run only)";
  const auto& a = expected.events;
  const auto& b = actual.events;
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  // Differs either at a shared position or because one list is longer.
  if (mismatch.first != a.end() || mismatch.second != b.end()) {
    const auto at = std::to_string(mismatch.first - a.begin());
    return "event " + at + ": '" + (mismatch.first != a.end() ? *mismatch.first : "(none)") +
           "' vs '" + (mismatch.second != b.end() ? *mismatch.second : "(none)") + "'";
  }
  return "output differs (" + std::to_string(expected.output.size()) + " vs " +
         std::to_string(actual.output.size()) + " bytes)";
}

}  // namespace vsk::test
