/*
 * Traces a decoder through a CodecState built as RunCodec builds one: TracedSource and TracedDest
 * append their reads and writes to the trace's event list, a scripted progress handler adds each
 * refill, and the yield hook adds "yield", so events appear in call order. TraceDecode returns the
 * output, sum, failure text and events. operator<< prints a trace for test messages, and
 * DescribeDifference reports the first disagreement between two traces with its surrounding
 * context.
 */
#include "decode_trace.hpp"

#include <algorithm>
#include <utility>

#include "vsk/exceptions.hpp"
#include "vsk/memory_stream.hpp"

namespace vsk::test {
namespace {

class TracedSource : public TMemoryStream {
 public:
  TracedSource(std::span<const std::uint8_t> bytes, std::vector<std::int32_t> caps,
               std::vector<std::string>& events)
      : TMemoryStream(bytes), caps_(std::move(caps)), events_(events) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    std::int32_t asked = count;
    // Caps are used in rotation, one per read; with caps {1, 0} reads alternate between one byte
    // and none, and an empty list leaves every read uncapped.
    if (!caps_.empty()) asked = std::min(count, caps_[reads_++ % caps_.size()]);
    // A negative cap reads zero bytes rather than passing a negative count on.
    const std::int32_t n = TMemoryStream::Read(buffer, std::max(asked, 0));
    // Logs the decoder's own count, not the capped one.
    events_.push_back("read " + std::to_string(count) + " -> " + std::to_string(n));
    return n;
  }

 private:
  std::vector<std::int32_t> caps_;
  std::vector<std::string>& events_;
  std::size_t reads_ = 0;
};

class TracedDest : public TMemoryStream {
 public:
  TracedDest(std::int64_t capacity, std::vector<std::string>& events)
      : capacity_(capacity), events_(events) {}

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    // Logged before clamping, so the event shows the requested count even when nothing is taken.
    events_.push_back("write " + std::to_string(count));
    // With capacity 10 and 8 bytes held, a write of 5 stores 2 and returns 2.
    const std::int64_t room = capacity_ - Size();
    return TMemoryStream::Write(
        buffer, static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, count)));
  }

 private:
  std::int64_t capacity_;
  std::vector<std::string>& events_;
};

// The progress handler TraceSetup asks for: it answers, cancels or throws
// by refill number and records what it was shown and what it left. The
// count lives outside the handler, which the pipeline may copy.
TShowProgressEvent ScriptedProgress(const TraceSetup& setup, std::int32_t& refills,
                                    std::vector<std::string>& events) {
  return [&setup, &refills, &events](std::int32_t& percentage) {
    const std::int32_t refill = refills++;
    const std::string shown = "progress " + std::to_string(percentage);
    // Checked before any cancel, so the throwing refill logs "-> throws" and leaves the percentage
    // as shown.
    if (refill == setup.throw_at_refill) {
      events.push_back(shown + " -> throws");
      throw ProgressHandlerThrew();
    }
    // Refills 0 to 31 follow cancel_refills bit by bit; refill 35 cancels on bit 3 only when
    // cancel_pattern_repeats is set.
    const bool in_pattern = refill < 32 || setup.cancel_pattern_repeats;
    if (in_pattern && ((setup.cancel_refills >> (refill % 32)) & 1) != 0) percentage = -1;
    events.push_back(shown + " -> " + std::to_string(percentage));
  };
}

std::string EventOrNone(const std::vector<std::string>& events, std::size_t at) {
  // Quotes a present event so an empty one stays distinguishable from "(none)".
  return at < events.size() ? "'" + events[at] + "'" : "(none)";
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DecodeTrace& trace) {
  out << trace.output.size() << " bytes, sum " << trace.sum << ", failure '" << trace.failure
      << "', " << trace.events.size() << " events:";
  for (const std::string& event : trace.events)
    out << "\n  " << event;
  return out;
}

DecodeTrace TraceDecode(CodecDecoder decoder, const TraceSetup& setup) {
  DecodeTrace trace;
  TracedSource source(setup.stored, setup.read_caps, trace.events);
  TracedDest dest(setup.write_capacity, trace.events);
  std::int32_t refills = 0;
  TShowProgressEvent progress;
  if (setup.progress) progress = ScriptedProgress(setup, refills, trace.events);
  CodecRunOptions options;
  options.OutputBudget = setup.output_budget;
  options.Yield = [&] { trace.events.push_back("yield"); };
  try {
    // RunCodec's steps, with the decoder given here.
    CodecState state(source, dest, setup.sourcesize, setup.key, setup.keyed, progress, options);
    decoder(state, setup.destsize);
    // Assigned only when the decoder returned; on failure the sum keeps its default.
    trace.sum = state.OutputSum();
    state.Flush();
  } catch (const Exception& e) {
    trace.failure = e.ClassName() + ": " + e.what();
  } catch (const ProgressHandlerThrew& e) {
    trace.failure = std::string("handler: ") + e.what();
  }
  // Copied after a failure too, so a trace shows what reached the destination before it.
  trace.output = dest.Memory();
  return trace;
}

std::string DescribeDifference(const DecodeTrace& expected, const DecodeTrace& actual) {
  if (expected == actual) return {};
  if (expected.failure != actual.failure)
    return "failure '" + expected.failure + "' vs '" + actual.failure + "'";
  if (expected.sum != actual.sum)
    return "sum " + std::to_string(expected.sum) + " vs " + std::to_string(actual.sum);
  const auto& a = expected.events;
  const auto& b = actual.events;
  const auto at = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  if (at < a.size() || at < b.size()) {
    return "event " + std::to_string(at) + " of " + std::to_string(a.size()) + " vs " +
           std::to_string(b.size()) + ": " + EventOrNone(a, at) + " vs " + EventOrNone(b, at) +
           (at > 0 ? ", after '" + a[at - 1] + "'" : std::string());
  }
  const auto& x = expected.output;
  const auto& y = actual.output;
  // When one output is a prefix of the other, the reported byte is the shorter length; sizes 10
  // and 12 with equal first bytes give byte 10.
  const auto byte = std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin();
  return "output " + std::to_string(x.size()) + " vs " + std::to_string(y.size()) +
         " bytes, first difference at byte " + std::to_string(byte);
}

}  // namespace vsk::test
