// RLE compression. Items: a literal (any byte but the marker), the escaped
// marker (marker, 0), and a run (marker, n) that repeats n - 1 times the
// first byte of the item before it. A run therefore needs a literal of its
// byte right before it, except where the previous item already starts with
// that byte: after a run or an escape (both start with the marker) and, at
// the start of a member, for the byte 0.
#include <algorithm>
#include <utility>

#include "codecs/feed_in_steps.hpp"
#include "codecs/rle/rle_encoder.hpp"
#include "vsk/decoders.hpp"
#include "vsk/encoders.hpp"

namespace vsk {

namespace {

// One run item repeats at most 254 bytes (count byte 255).
constexpr std::size_t kMaxRunCopies = 254;

// Equal bytes from `pos` on, at most `limit`.
std::size_t RunLength(std::span<const std::uint8_t> data, std::size_t pos, std::size_t limit) {
  const std::size_t end = pos + std::min(limit, data.size() - pos);
  std::size_t i = pos + 1;
  while (i < end && data[i] == data[pos])
    ++i;
  return i - pos;
}

// A run item costs 2 bytes; a literal 1, an escaped marker 2. Shorter runs
// gain nothing.
std::size_t ShortestWorthwhileRun(std::uint8_t byte) {
  return byte == RleMarker ? 2 : 3;
}

}  // namespace

void RleEncoder::Feed(std::span<const std::uint8_t> data) {
  held_.insert(held_.end(), data.begin(), data.end());
  Encode(false);
}

std::vector<std::uint8_t> RleEncoder::TakeBytes() {
  return std::exchange(out_, {});
}

std::vector<std::uint8_t> RleEncoder::Finish() {
  Encode(true);
  held_.clear();
  previous_ = 0;
  return TakeBytes();
}

void RleEncoder::Encode(bool final) {
  const std::span<const std::uint8_t> data(held_);
  // A run seen from position i reaches at most kMaxRunCopies bytes; with
  // that many bytes at hand, later input cannot change the choice at i.
  const std::size_t stop = final                          ? data.size()
                           : data.size() >= kMaxRunCopies ? data.size() - kMaxRunCopies + 1
                                                          : 0;
  std::size_t i = 0;
  while (i < stop) {
    const std::uint8_t b = data[i];
    const std::size_t run = b == previous_ ? RunLength(data, i, kMaxRunCopies) : 0;
    if (run >= ShortestWorthwhileRun(b)) {
      out_.push_back(RleMarker);
      out_.push_back(static_cast<std::uint8_t>(run + 1));
      previous_ = RleMarker;
      i += run;
    } else if (b == RleMarker) {
      out_.push_back(RleMarker);
      out_.push_back(0);
      previous_ = RleMarker;
      ++i;
    } else {
      out_.push_back(b);
      previous_ = b;
      ++i;
    }
  }
  held_.erase(held_.begin(),
              held_.begin() + static_cast<std::ptrdiff_t>(std::min(i, held_.size())));
}

std::vector<std::uint8_t> EncodeRLE(std::span<const std::uint8_t> data,
                                    const EncodeProgress& progress) {
  RleEncoder encoder;
  return FeedInSteps(encoder, data, progress);
}

}  // namespace vsk
