// Bit sinks for the encoders of the LH5 and LZH1 streams: fields go out most
// significant bit first, and bytes are filled from their top bit. BitCounter
// measures what a BitWriter would write, so block sizes can be weighed
// without writing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vsk {

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count at most 32).
  void Put(std::uint32_t value, unsigned count) {
    accumulator_ = (accumulator_ << count) | (value & LowMask(count));
    pending_ += count;
    if (pending_ >= 32) {
      pending_ -= 32;
      const auto word = static_cast<std::uint32_t>(accumulator_ >> pending_);
      const std::uint8_t bytes[4] = {
          static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
          static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
      bytes_.insert(bytes_.end(), bytes, bytes + 4);
    }
  }

  // The bytes written, the last one padded with zero bits.
  std::vector<std::uint8_t> Finish() {
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(accumulator_ >> pending_));
    }
    if (pending_ > 0) bytes_.push_back(static_cast<std::uint8_t>(accumulator_ << (8 - pending_)));
    pending_ = 0;
    return std::move(bytes_);
  }

  // The complete bytes so far, removed from the writer; the bits of an
  // unfinished byte stay (and BitCount counts only what stays).
  std::vector<std::uint8_t> TakeCompleteBytes() { return std::exchange(bytes_, {}); }

  void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  // Bits put so far.
  std::uint64_t BitCount() const { return std::uint64_t{bytes_.size()} * 8 + pending_; }

 private:
  static std::uint64_t LowMask(unsigned count) { return (std::uint64_t{1} << count) - 1; }

  std::vector<std::uint8_t> bytes_;
  // Only the low `pending_` bits (fewer than 32 between calls) are
  // unwritten; older bits above them are already out and shift away
  // harmlessly. Whole 32-bit words go out at once.
  std::uint64_t accumulator_ = 0;
  unsigned pending_ = 0;
};

class BitCounter {
 public:
  void Put(std::uint32_t /*value*/, unsigned count) { bits_ += count; }
  std::uint64_t bits() const { return bits_; }

 private:
  std::uint64_t bits_ = 0;
};

}  // namespace vsk
