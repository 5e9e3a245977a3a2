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
    if (!caps_.empty()) asked = std::min(count, caps_[reads_++ % caps_.size()]);
    const std::int32_t n = TMemoryStream::Read(buffer, std::max(asked, 0));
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
    events_.push_back("write " + std::to_string(count));
    const std::int64_t room = capacity_ - Size();
    return TMemoryStream::Write(
        buffer, static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, count)));
  }

 private:
  std::int64_t capacity_;
  std::vector<std::string>& events_;
};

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
  TShowProgressEvent progress;
  std::uint32_t refills = 0;
  if (setup.progress) {
    progress = [&](std::int32_t& percentage) {
      const std::int32_t shown = percentage;
      if (refills < 32 && ((setup.cancel_refills >> refills) & 1) != 0) percentage = -1;
      ++refills;
      trace.events.push_back("progress " + std::to_string(shown) + " -> " +
                             std::to_string(percentage));
    };
  }
  CodecRunOptions options;
  options.OutputBudget = setup.output_budget;
  options.Yield = [&] { trace.events.push_back("yield"); };
  try {
    // RunCodec's steps, with the decoder given here.
    CodecState state(source, dest, setup.sourcesize, setup.key, setup.keyed, progress, options);
    decoder(state, setup.destsize);
    trace.sum = state.OutputSum();
    state.Flush();
  } catch (const Exception& e) {
    trace.failure = e.ClassName() + ": " + e.what();
  }
  trace.output = dest.Memory();
  return trace;
}

}  // namespace vsk::test
