// DecodeLH5Reference: the -lh5- method as the method describes it, one bit
// field and one byte at a time. LZ77 over an 8192-byte window with
// block-wise Huffman codes.
//
// Everything observable goes through the pipeline's per-byte calls:
// ReadCodecByte when the method's reader wants a byte (a refill, with its
// progress event and yield, happens exactly there) and WriteCodecByte for
// every expanded byte (the full-buffer writes and the budget failure happen
// at the very byte). So this decoder needs no batching rules: what it does
// between those calls cannot be seen.
#include "lh5/lh5_decode_reference.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "codecs/lh5/lh5_format.hpp"
#include "vsk/exceptions.hpp"

namespace vsk {
namespace {

using namespace lh5;

// The method's reader: a 16-bit look-ahead and the unread bits of the
// bytes taken after it. A byte is taken only when dropping bits would leave
// fewer than 16; once the input is exhausted, zero bytes stand in for the
// rest without asking the pipeline again.
class MethodBitReader {
 public:
  explicit MethodBitReader(CodecState& pipeline) : pipeline_(pipeline) {}

  // The 16 bits after the ones consumed, the earliest in bit 15.
  std::uint32_t Peek() const { return static_cast<std::uint32_t>(held_ >> (held_bits_ - 16)); }

  // Drops `n` bits (up to 17: the escape of a small code's length).
  void Drop(unsigned n) {
    while (held_bits_ < n + 16) {
      held_ = (held_ << 8) | NextByte();
      held_bits_ += 8;
    }
    held_bits_ -= n;
    held_ &= (std::uint64_t{1} << held_bits_) - 1;
  }

  // The next `n` bits (0 to 16) as a number, then dropped.
  std::uint32_t Take(unsigned n) {
    const std::uint32_t value = n == 0 ? 0 : Peek() >> (16 - n);
    Drop(n);
    return value;
  }

 private:
  std::uint8_t NextByte() { return pipeline_.InputExhausted() ? 0 : pipeline_.ReadCodecByte(); }

  CodecState& pipeline_;
  std::uint64_t held_ = 0;  // the low held_bits_ bits, earliest highest
  unsigned held_bits_ = 0;
};

// A canonical Huffman code: codewords assigned in order of length, then of
// symbol, starting from all zeros. Only complete codes are accepted.
class CanonicalCode {
 public:
  // `lengths` gives each symbol's codeword length, 0 for an absent symbol.
  // Refuses lengths above 16 and sets whose codewords do not fill the
  // codeword space exactly.
  explicit CanonicalCode(const std::vector<std::uint8_t>& lengths) {
    std::uint32_t space_used = 0;  // in units of 2^-16 of the codeword space
    for (const std::uint8_t length : lengths) {
      if (length > kMaxCodeLength) throw ELZHBadDecodeTable();
      if (length == 0) continue;
      ++count_[length];
      space_used += std::uint32_t{1} << (kMaxCodeLength - length);
    }
    if (space_used != std::uint32_t{1} << kMaxCodeLength) throw ELZHBadDecodeTable();
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] == length) by_codeword_.push_back(symbol);
      }
    }
  }

  // The code of one symbol whose codeword is empty: decoding reads no bit.
  static CanonicalCode Single(unsigned symbol) {
    CanonicalCode code;
    code.single_ = symbol;
    return code;
  }

  // Reads one codeword; its bits are in the look-ahead, so this drops them
  // only after knowing the symbol.
  unsigned Decode(MethodBitReader& in) const {
    if (by_codeword_.empty()) return single_;
    const std::uint32_t ahead = in.Peek();
    std::uint32_t first = 0;  // first codeword of the current length
    std::size_t index = 0;    // its place in by_codeword_
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      const std::uint32_t codeword = ahead >> (kMaxCodeLength - length);
      if (codeword - first < count_[length]) {
        in.Drop(length);
        return by_codeword_[index + (codeword - first)];
      }
      index += count_[length];
      first = (first + count_[length]) << 1;
    }
    throw ELZHBadDecodeTable();  // a complete code cannot get here
  }

 private:
  CanonicalCode() = default;

  std::array<std::uint32_t, kMaxCodeLength + 1> count_{};  // codewords of each length
  std::vector<unsigned> by_codeword_;                      // symbols in codeword order
  unsigned single_ = 0;
};

// A small code (the code-length code, the offset-slot code): a count of
// `count_bits`, then that many 3-bit lengths, where 7 is followed by one
// 1-bit for each further step (up to a 0, looking no further than the
// 16-bit look-ahead). With `zero_run_after` > 0 a 2-bit count of absent
// symbols follows that many lengths. A count of 0 is the single-symbol form.
CanonicalCode ReadSmallCode(MethodBitReader& in, unsigned symbols, unsigned count_bits,
                            unsigned zero_run_after) {
  const unsigned count = in.Take(count_bits);
  if (count == 0) {
    const unsigned symbol = in.Take(count_bits);
    if (symbol >= symbols) throw ELZHBadDecodeTable();
    return CanonicalCode::Single(symbol);
  }
  std::vector<std::uint8_t> lengths(std::max(symbols, count), 0);
  for (unsigned i = 0; i < count;) {
    const std::uint32_t ahead = in.Peek();
    unsigned length = ahead >> 13;
    unsigned bits = 3;
    if (length == 7) {
      for (int bit = 12; bit >= 0 && ((ahead >> bit) & 1) != 0; --bit) {
        ++length;
        ++bits;
      }
      ++bits;  // the 0 that ends the escape
    }
    in.Drop(bits);
    lengths[i++] = static_cast<std::uint8_t>(length);
    if (zero_run_after != 0 && i == zero_run_after) i += in.Take(kLengthCodeZeroRunBits);
  }
  lengths.resize(symbols);  // lengths past the code's symbols are ignored
  return CanonicalCode(lengths);
}

// The symbol code, its lengths coded with the code-length code: item 0 is
// one absent symbol, 1 and 2 are longer runs of them, 3 to 18 are lengths
// 1 to 16.
CanonicalCode ReadSymbolCode(MethodBitReader& in, const CanonicalCode& items) {
  const unsigned count = in.Take(kSymbolCountBits);
  if (count == 0) {
    const unsigned symbol = in.Take(kSymbolCountBits);
    if (symbol >= kSymbolCount) throw ELZHBadDecodeTable();
    return CanonicalCode::Single(symbol);
  }
  // A count of 511 announces one length more than there are symbols; it is
  // read and ignored. A run must not reach past it.
  std::vector<std::uint8_t> lengths(kSymbolCount + 1, 0);
  for (std::size_t i = 0; i < count;) {
    const unsigned item = items.Decode(in);
    if (item > kLengthItemBase) {
      lengths[i++] = static_cast<std::uint8_t>(item - kLengthItemBase);
      continue;
    }
    std::size_t absent = 1;
    if (item == 1) absent = in.Take(kShortRunBits) + kShortRunMin;
    if (item == 2) absent = in.Take(kLongRunBits) + kLongRunMin;
    if (absent > lengths.size() - i) throw ELZHBadDecodeTable();
    i += absent;
  }
  lengths.resize(kSymbolCount);
  return CanonicalCode(lengths);
}

struct Block {
  std::uint32_t symbols;
  CanonicalCode symbol_code;
  CanonicalCode offset_code;
};

Block ReadBlock(MethodBitReader& in) {
  const std::uint32_t size = in.Take(kBlockSizeBits);
  const CanonicalCode items =
      ReadSmallCode(in, kLengthCodeCount, kLengthCodeCountBits, kLengthCodeZeroRunAt);
  CanonicalCode symbol_code = ReadSymbolCode(in, items);
  CanonicalCode offset_code = ReadSmallCode(in, kOffsetSlotCount, kOffsetCountBits, 0);
  return {size == 0 ? 65536u : size, std::move(symbol_code), std::move(offset_code)};
}

// Slot 0 is offset 0; slot s >= 1 is 2^(s-1) plus s - 1 more bits.
std::uint32_t ReadOffset(MethodBitReader& in, const CanonicalCode& slots) {
  const unsigned slot = slots.Decode(in);
  if (slot == 0) return 0;
  return (std::uint32_t{1} << (slot - 1)) + in.Take(slot - 1);
}

// The last 8192 expanded bytes, spaces before the first.
class Window {
 public:
  explicit Window(CodecState& pipeline) : pipeline_(pipeline) { bytes_.fill(kWindowFill); }

  void Put(std::uint8_t byte) {
    pipeline_.WriteCodecByte(byte);
    bytes_[next_] = byte;
    next_ = (next_ + 1) % kWindowSize;
  }

  // `distance` 1 is the byte just written; the copy may overlap itself.
  void Repeat(std::uint32_t distance, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i)
      Put(bytes_[(next_ + kWindowSize - distance) % kWindowSize]);
  }

 private:
  CodecState& pipeline_;
  std::array<std::uint8_t, kWindowSize> bytes_;
  std::uint32_t next_ = 0;
};

}  // namespace

void DecodeLH5Reference(CodecState& state, std::int32_t Destsize) {
  if (Destsize == 0) return;
  MethodBitReader in(state);
  in.Drop(0);  // fills the look-ahead
  Window window(state);
  std::optional<Block> block;
  std::uint32_t left_in_block = 0;
  // A match may end past Destsize: it is written whole.
  std::int64_t produced = 0;
  while (produced < Destsize) {
    if (left_in_block == 0) {
      block = ReadBlock(in);
      left_in_block = block->symbols;
    }
    const unsigned symbol = block->symbol_code.Decode(in);
    --left_in_block;
    if (symbol < kLiteralCount) {
      window.Put(static_cast<std::uint8_t>(symbol));
      ++produced;
      continue;
    }
    const std::uint32_t length = symbol - kMatchLengthBias;
    window.Repeat(ReadOffset(in, block->offset_code) + 1, length);
    produced += length;
  }
}

}  // namespace vsk
