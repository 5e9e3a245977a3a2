// LZH1 compression: hash-chain match finding over the 4096-byte window with
// one step of lazy evaluation; the symbols go through Lzh1StreamWriter. The
// input arrives piece by piece (Lzh1Encoder); a position is encoded only
// once enough bytes follow it that no later piece could change a choice
// made there, so the cuts never show in the output.
#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>

#include "codecs/feed_in_steps.hpp"
#include "codecs/lzh1/lzh1_encoder.hpp"
#include "codecs/lzh1/lzh1_model.hpp"
#include "codecs/lzh1/lzh1_stream_writer.hpp"
#include "vsk/encoders.hpp"

namespace vsk {

namespace {

using namespace lzh1;

struct Match {
  unsigned length = 0;
  unsigned back = 0;  // 1 to kWindowSize bytes back
};

// The input seen so far, addressed by absolute position; bytes further back
// than the window from the encoder's position are dropped now and then.
class InputWindow {
 public:
  void Append(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }

  // Drops what lies more than a window before `position`, once that is a
  // good part of what is held (so the copying stays cheap).
  void Trim(std::size_t position) {
    const std::size_t keep_from = position > kWindowSize ? position - kWindowSize : 0;
    const std::size_t drop = keep_from - first_;
    if (drop < kTrimAtLeast || drop < bytes_.size() / 2) return;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
    first_ = keep_from;
  }

  const std::uint8_t* At(std::size_t position) const { return bytes_.data() + (position - first_); }
  // One past the last position fed.
  std::size_t End() const { return first_ + bytes_.size(); }

 private:
  static constexpr std::size_t kTrimAtLeast = 64 * 1024;

  std::vector<std::uint8_t> bytes_;
  std::size_t first_ = 0;  // absolute position of bytes_[0]
};

// Chains of earlier positions with the same 3-byte hash. Positions must be
// inserted in increasing order, each after it has been searched from: a
// window slot is then only reused for a position more than a window away
// from anything still searched for.
class MatchFinder {
 public:
  explicit MatchFinder(const InputWindow& input) : input_(input) {
    head_.fill(kNone);
    previous_.fill(kNone);
  }

  void Insert(std::size_t pos) {
    if (pos + kMinMatch > input_.End()) return;
    const std::size_t h = Hash(pos);
    previous_[pos & kWindowMask] = head_[h];
    head_[h] = pos;
  }

  // The longest match for `pos` among the last kWindowSize positions, the
  // nearest one among equals.
  Match Find(std::size_t pos) const {
    Match best;
    if (pos + kMinMatch > input_.End()) return best;
    const std::size_t limit = std::min<std::size_t>(kMaxMatch, input_.End() - pos);
    const std::uint8_t* here = input_.At(pos);
    std::size_t candidate = head_[Hash(pos)];
    for (unsigned steps = 0; candidate != kNone && steps < kMaxChainSteps; ++steps) {
      const std::size_t back = pos - candidate;
      if (back > kWindowSize) break;
      // Within the window, so still held (see InputWindow::Trim).
      const std::uint8_t* there = here - back;
      // Check the byte that would make this match the longest first.
      if (there[best.length] == here[best.length]) {
        std::size_t length = 0;
        while (length < limit && there[length] == here[length])
          ++length;
        if (length > best.length) {
          best = {static_cast<unsigned>(length), static_cast<unsigned>(back)};
          if (length == limit) break;
        }
      }
      candidate = previous_[candidate & kWindowMask];
    }
    if (best.length < kMinMatch) best = {};
    return best;
  }

 private:
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  static constexpr unsigned kHashBits = 14;
  // Enough to find nearly every useful match in a 4 KiB window; bounds the
  // time spent on long chains of equal bytes.
  static constexpr unsigned kMaxChainSteps = 256;

  std::size_t Hash(std::size_t pos) const {
    const std::uint8_t* p = input_.At(pos);
    const std::uint32_t v =
        static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - kHashBits);
  }

  const InputWindow& input_;
  std::array<std::size_t, std::size_t{1} << kHashBits> head_;
  std::array<std::size_t, kWindowSize> previous_;
};

// Bytes that must follow a position before it is encoded: the lazy step
// searches one position ahead (a match reads up to kMaxMatch bytes from
// there), and a match's positions are inserted with their 3-byte hashes.
constexpr std::size_t kLookAhead = kMaxMatch + kMinMatch + 1;

}  // namespace

struct Lzh1Encoder::State {
  InputWindow input;
  MatchFinder finder{input};
  Lzh1StreamWriter writer;
  std::size_t position = 0;  // next position to encode
  Match current;             // the match at `position`, when `current_known`
  bool current_known = false;

  // Encodes every position that has kLookAhead bytes after it, or (when
  // `final`) every position left.
  void Encode(bool final) {
    const std::size_t end = input.End();
    while (position < end && (final || position + kLookAhead <= end)) {
      const std::size_t i = position;
      if (!current_known) current = finder.Find(i);
      current_known = false;
      finder.Insert(i);
      if (current.length == 0) {
        writer.PutLiteral(*input.At(i));
        position = i + 1;
        continue;
      }
      // Lazy step: a longer match one byte later is worth a literal now.
      if (current.length < kMaxMatch) {
        const Match next = finder.Find(i + 1);
        if (next.length > current.length) {
          writer.PutLiteral(*input.At(i));
          position = i + 1;
          current = next;
          current_known = true;
          continue;
        }
      }
      writer.PutMatch(current.length, current.back - 1);
      for (std::size_t k = 1; k < current.length; ++k)
        finder.Insert(i + k);
      position = i + current.length;
    }
    input.Trim(position);
  }
};

Lzh1Encoder::Lzh1Encoder() : state_(std::make_unique<State>()) {}
Lzh1Encoder::~Lzh1Encoder() = default;

void Lzh1Encoder::Feed(std::span<const std::uint8_t> data) {
  state_->input.Append(data);
  state_->Encode(false);
}

std::vector<std::uint8_t> Lzh1Encoder::TakeBytes() {
  return state_->writer.TakeCompleteBytes();
}

std::vector<std::uint8_t> Lzh1Encoder::Finish() {
  state_->Encode(true);
  return state_->writer.Finish();
}

std::vector<std::uint8_t> EncodeLZH1(std::span<const std::uint8_t> data,
                                     const EncodeProgress& progress) {
  Lzh1Encoder encoder;
  return FeedInSteps(encoder, data, progress);
}

}  // namespace vsk
