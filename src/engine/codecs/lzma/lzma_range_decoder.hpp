// The range decoder of one LZMA2 chunk. It reads from the chunk's packed
// bytes, all of which are in memory before decoding starts (see
// lzma2_decode.cpp), so a symbol never stalls half-way for input; running
// past the chunk's end is damage.
#pragma once

#include <cstdint>

#include "codecs/lzma/lzma_format.hpp"
#include "codecs/lzma/lzma_probabilities.hpp"
#include "vsk/exceptions.hpp"

namespace vsk::lzma {

class RangeDecoder {
 public:
  // Starts on [begin, end): a zero byte, then the initial code, big-endian.
  void Start(const std::uint8_t* begin, const std::uint8_t* end) {
    if (end - begin < static_cast<std::ptrdiff_t>(kRangeInitBytes) || *begin != 0) {
      Raise(ELzmaDataError());
    }
    next_ = begin + 1;
    end_ = end;
    range_ = 0xFFFFFFFF;
    code_ = 0;
    for (std::uint32_t i = 1; i < kRangeInitBytes; ++i)
      code_ = (code_ << 8) | *next_++;
  }

  // A clean end: every packed byte read, and the encoder's flush left the
  // code at zero.
  bool FinishedCleanly() const { return next_ == end_ && code_ == 0; }

  unsigned DecodeBit(Probability& probability) {
    const std::uint32_t bound = (range_ >> kProbabilityBits) * probability;
    unsigned bit;
    if (code_ < bound) {
      range_ = bound;
      probability =
          static_cast<Probability>(probability + ((kProbabilityOne - probability) >> kAdaptShift));
      bit = 0;
    } else {
      range_ -= bound;
      code_ -= bound;
      probability = static_cast<Probability>(probability - (probability >> kAdaptShift));
      bit = 1;
    }
    Normalize();
    return bit;
  }

  // A most-significant-bit-first tree of `bits` levels over probabilities
  // [1, 2^bits); returns the symbol without its leading 1.
  template <unsigned bits>
  std::uint32_t DecodeTree(Probability* probabilities) {
    std::uint32_t node = 1;
    for (unsigned i = 0; i < bits; ++i)
      node = (node << 1) | DecodeBit(probabilities[node]);
    return node - (1u << bits);
  }

  // The same tree walked least significant bit first.
  std::uint32_t DecodeReverseTree(Probability* probabilities, unsigned bits) {
    std::uint32_t node = 1;
    std::uint32_t symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = DecodeBit(probabilities[node]);
      node = (node << 1) | bit;
      symbol |= bit << i;
    }
    return symbol;
  }

  // Bits sent at an even chance, most significant first.
  std::uint32_t DecodeDirectBits(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      range_ >>= 1;
      const std::uint32_t bit = code_ >= range_ ? 1 : 0;
      code_ -= range_ & (0u - bit);
      value = (value << 1) | bit;
      Normalize();
    }
    return value;
  }

 private:
  void Normalize() {
    if (range_ >= kRangeTop) return;
    if (next_ == end_) Raise(ELzmaDataError());
    range_ <<= 8;
    code_ = (code_ << 8) | *next_++;
  }

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint32_t range_ = 0;
  std::uint32_t code_ = 0;
};

}  // namespace vsk::lzma
