// The LH5 stream as decoder and encoder both see it: LZ77 over an
// 8192-byte window, coded block by block with three Huffman codes (the
// code-length code, the symbol code and the offset-slot code). Fields are
// read most significant bit first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vsk::lh5 {

// --- Symbols ---------------------------------------------------------------

inline constexpr std::uint32_t kWindowSize = 8192;  // largest match distance
// Before the first byte the window holds spaces, so a match may reach back
// past the start of the data.
inline constexpr std::uint8_t kWindowFill = 0x20;
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 256;
inline constexpr std::uint32_t kLiteralCount = 256;
// Literals 0-255, then match lengths 3-256 as symbols 256-509.
inline constexpr unsigned kSymbolCount = 510;
static_assert(kSymbolCount == kLiteralCount + kMaxMatch - kMinMatch + 1);
// A match symbol less this is its length.
inline constexpr unsigned kMatchLengthBias = kLiteralCount - kMinMatch;
// Offset slots 0-13: slot 0 is offset 0, slot s >= 1 covers offsets
// 2^(s-1) to 2^s - 1, so the largest offset (8191) needs 14 slots.
inline constexpr unsigned kOffsetSlotCount = 14;
static_assert(kOffsetSlotCount == std::bit_width(kWindowSize - 1) + 1);
// The code-length code codes items 0-18: 0-2 are runs of absent symbols,
// item k >= 3 is a codeword length of k - 2.
inline constexpr unsigned kLengthCodeCount = 19;
inline constexpr unsigned kLengthItemBase = 2;
inline constexpr unsigned kMaxCodeLength = 16;

// --- Block header fields -----------------------------------------------------

inline constexpr unsigned kBlockSizeBits = 16;  // symbols in the block; 0 means 65536
inline constexpr unsigned kLengthCodeCountBits = 5;
inline constexpr unsigned kSymbolCountBits = 9;
inline constexpr unsigned kOffsetCountBits = 4;
// The code-length code's lengths carry a 2-bit run of zero lengths right
// after the third length.
inline constexpr unsigned kLengthCodeZeroRunAt = 3;
inline constexpr unsigned kLengthCodeZeroRunBits = 2;
// Runs of absent symbols in the symbol lengths: item 0 is one, item 1 and
// 4 bits v are v + 3, item 2 and 9 bits v are v + 20.
inline constexpr unsigned kShortRunBits = 4;
inline constexpr unsigned kShortRunMin = 3;
inline constexpr unsigned kLongRunBits = 9;
inline constexpr unsigned kLongRunMin = 20;
// Extra bits after an offset slot's codeword: at most 12 (slot 13).
inline constexpr unsigned kMaxOffsetExtraBits = kOffsetSlotCount - 2;

// Offset 0 is slot 0; offset v >= 1 is slot bit_width(v), sent as the slot's
// codeword followed by the low slot - 1 bits of v.
inline unsigned OffsetSlot(std::uint32_t offset) {
  return static_cast<unsigned>(std::bit_width(offset));
}
inline unsigned OffsetExtraBits(unsigned slot) {
  return slot > 1 ? slot - 1 : 0;
}

}  // namespace vsk::lh5
