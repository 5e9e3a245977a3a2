// What the LH5 encoder works with between parsing and writing: coded items
// and their histograms.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/lh5/lh5_format.hpp"

namespace vsk::lh5 {

// The block-size field is 16 bits; 0 would mean 65536, which we never send.
inline constexpr std::size_t kMaxBlockSymbols = 65535;

// One coded item of the stream: a literal (symbol below 256) or a match
// (symbol 256 + length - 3) whose offset is its distance minus 1.
struct LzItem {
  std::uint16_t symbol;
  std::uint16_t offset;

  static LzItem Literal(std::uint8_t byte) { return {byte, 0}; }
  static LzItem Match(std::uint32_t length, std::uint32_t distance) {
    return {static_cast<std::uint16_t>(kLiteralCount + length - kMinMatch),
            static_cast<std::uint16_t>(distance - 1)};
  }
  bool IsMatch() const { return symbol >= kLiteralCount; }
  std::uint32_t Length() const {
    return IsMatch() ? std::uint32_t{symbol} - kLiteralCount + kMinMatch : 1;
  }
};

// How often each symbol and offset slot occurs in a run of items.
struct ItemHistogram {
  std::array<std::uint32_t, kSymbolCount> symbols{};
  std::array<std::uint32_t, kOffsetSlotCount> offsets{};

  void Add(LzItem item) {
    ++symbols[item.symbol];
    if (item.IsMatch()) ++offsets[OffsetSlot(item.offset)];
  }
  void Remove(LzItem item) {
    --symbols[item.symbol];
    if (item.IsMatch()) --offsets[OffsetSlot(item.offset)];
  }
};

}  // namespace vsk::lh5
