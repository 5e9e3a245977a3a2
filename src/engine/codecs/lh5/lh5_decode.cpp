// DecodeLH5: LZ77 over an 8192-byte window with block-wise Huffman codes
// (the -lh5- method of LHA).
//
// Expanded bytes go to a private buffer whose 8192 bytes before the write
// position are the window, so matches copy within one linear buffer and may
// overrun their end by a few bytes. The pipeline gets the bytes in batches
// (WriteCodecBytes). Its full-buffer writes, budget check and refills are the
// only things visible from outside, so a batch must reach it before anything
// else the pipeline could show: before every ReadCodecByte that may refill,
// before a code table is read (which may refuse the table), before any
// refusal, and at the end. Between those points decoding is pure
// computation, and batching changes nothing that can be observed.
//
// Decoding runs in two gears. The fast one keeps a 64-bit bit buffer in
// registers, refilled without a branch from the chunk the pipeline already
// handed over, and decodes a precomputed number of symbols with no check
// but a counter (see DecodeFastRun). The exact one takes each byte the way
// the method's 16-bit reader does and serves the few symbols around a
// refill, block headers and code tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "codecs/lh5/lh5_bit_reader.hpp"
#include "codecs/lh5/lh5_decode_table.hpp"
#include "vsk/decoders.hpp"
#include "vsk/exceptions.hpp"

namespace vsk {
namespace {

using namespace lh5;

// One iteration of the fast loop decodes a match (a symbol codeword, an
// offset-slot codeword and the slot's extra bits) or up to this many
// literals, on the bits of one refill.
constexpr int kFastLoopSymbols = 3;
// The most bits one symbol takes: its codeword, an offset codeword and the
// offset's extra bits.
constexpr unsigned kMaxStepBits = kMaxCodeLength + kMaxCodeLength + kMaxOffsetExtraBits;
static_assert(kMaxStepBits <= FastBitCursor::kBitsAfterRefill);
static_assert(kFastLoopSymbols * kMaxCodeLength <= FastBitCursor::kBitsAfterRefill);

// GCC hoists the first literal's bit consumption above the fast loop's
// literal-or-match branch, and the match path then shuffles its copies
// between registers: about 8 M of 150 M instructions on an 8 MiB corpus.
#if defined(__GNUC__) && !defined(__clang__)
#define VSK_NO_CODE_HOISTING __attribute__((optimize("no-code-hoisting")))
#else
#define VSK_NO_CODE_HOISTING
#endif

// An entry's low 6 bits are its bit count (bit 5 is always 0), so they
// serve as a shift count as they are: x86 shifts use only the low 6 bits of
// the count, and the compiler drops the mask. The fast loop likewise
// subtracts whole entries from its bit count and keeps only the low 6 bits
// of that meaningful, which the subtraction leaves right. This takes an AND
// off the chain from one table load to the next.
constexpr unsigned kShiftMask = 63;
static_assert(kMaxCodeLength + kMaxOffsetExtraBits <= kEntryBitsMask);

// CopyMatch copies in whole 16-byte pieces, so it may write up to this many
// bytes past a match's end (they are overwritten by the bytes that follow).
constexpr std::size_t kMatchCopyOverrun = 15;

// Expanded bytes gathered before they must go to the pipeline and the
// window slides back to the start of the buffer.
constexpr std::size_t kBatchSize = 56 * 1024;
constexpr std::size_t kSlideAt = kWindowSize + kBatchSize;
// The window buffer's spare room past kSlideAt: a step starts below
// kSlideAt and writes at most one whole match plus the copy's overrun.
constexpr std::size_t kWindowSpareRoom = 64 + kMaxMatch;
static_assert(kWindowSpareRoom >= kMaxMatch + kMatchCopyOverrun);
constexpr std::size_t kWindowBufferSize = kSlideAt + kWindowSpareRoom;

// Symbol-code entries: bit 31 set for a literal, so the loop tells
// literals from matches by the sign; the literal byte, or a match's length,
// in bits 8-17.
constexpr std::uint32_t kLiteralEntry = 1u << 31;
constexpr unsigned kSymbolShift = 8;
constexpr std::uint32_t kSymbolMask = 0x3FF;
std::uint32_t MakeSymbolEntry(unsigned symbol, unsigned length, std::uint32_t) {
  if (symbol < kLiteralCount) return kLiteralEntry | symbol << kSymbolShift | length;
  return (symbol - kMatchLengthBias) << kSymbolShift | length;
}

// Offset-code entries. Their bit count covers the codeword and the slot's
// extra bits, which follow it, so both are consumed at once, and the
// (codeword + extra)-bit number v read there is codeword << extra | value.
// Bits 16-29 hold the slot's smallest distance (offset + 1) less
// codeword << extra, modulo 2^14: v plus it, modulo 2^14, is the distance
// (at most 8192), with no mask for the extra bits. Bits 8-11: the slot's
// extra-bit count.
constexpr unsigned kExtraBitsShift = 8;
constexpr std::uint32_t kExtraBitsMask = 0xF;
constexpr unsigned kDistanceShift = 16;
constexpr std::uint32_t kDistanceMask = 0x3FFF;
static_assert(kWindowSize <= kDistanceMask);
std::uint32_t MakeOffsetEntry(unsigned slot, unsigned length, std::uint32_t codeword) {
  const unsigned extra = OffsetExtraBits(slot);
  const std::uint32_t distance = (slot == 0 ? 0u : 1u << (slot - 1)) + 1;
  const std::uint32_t adjusted = (distance - (codeword << extra)) & kDistanceMask;
  return adjusted << kDistanceShift | extra << kExtraBitsShift | (length + extra);
}

// The distance of the offset field `field` (see MakeOffsetEntry).
std::size_t OffsetDistance(std::uint32_t slot, std::uint64_t field) {
  return static_cast<std::size_t>((static_cast<std::uint32_t>(field) + (slot >> kDistanceShift)) &
                                  kDistanceMask);
}

// Code-length code entries: the item in bits 8-17.
std::uint32_t MakeItemEntry(unsigned item, unsigned length, std::uint32_t) {
  return item << kSymbolShift | length;
}

using SymbolCode = Lh5Code<kSymbolCount, 12, MakeSymbolEntry>;
using OffsetCode = Lh5Code<kOffsetSlotCount, 8, MakeOffsetEntry>;
using LengthCode = Lh5Code<kLengthCodeCount, 8, MakeItemEntry>;

// The tables of one decoding, allocated as one block and freed with it.
struct Lh5Tables {
  SymbolCode Symbols;
  OffsetCode Offsets;
  LengthCode CodeLengths;
  // The 510 symbol lengths plus room for the 511th that a count of 511
  // announces; a zero run may end at the last entry, never beyond.
  std::array<std::uint8_t, kSymbolCount + 1> SymbolLengths;
  std::uint8_t SlideWindow[kWindowBufferSize];
};

// Holds the one decoding in progress: its bit reader, block state and tables.
class LH5State {
 public:
  explicit LH5State(CodecState& pipeline)
      : pipeline_(pipeline),
        reader_(pipeline),
        tables_(std::make_unique_for_overwrite<Lh5Tables>()),
        window_(tables_->SlideWindow) {}

  void Decode(std::int32_t Destsize);

 private:
  void ReadBlockHeader();
  template <typename Code>
  void ReadSmallLengths(Code& code, unsigned nbit, unsigned zero_run_at);
  void ReadSymbolLengths();

  // Decodes symbols with a fast cursor until near `stop`, the end of the
  // block or the end of the chunk.
  std::ptrdiff_t DecodeFastRun(FastBitCursor& cursor, std::ptrdiff_t symbols_left,
                               std::size_t stop);

  void PushOutput();
  void Slide();
  [[noreturn]] void RefuseTable();

  CodecState& pipeline_;
  Lh5BitReader reader_;
  std::unique_ptr<Lh5Tables> tables_;
  std::uint8_t* window_;
  std::size_t pos_ = kWindowSize;     // next byte of the window buffer to write
  std::size_t pushed_ = kWindowSize;  // bytes before this one went to the pipeline
  // Symbols left in the current block; 0 means a block header comes next.
  std::uint32_t CodesLeft = 0;
};

void LH5State::PushOutput() {
  if (pos_ == pushed_) return;
  pipeline_.WriteCodecBytes({window_ + pushed_, pos_ - pushed_});
  pushed_ = pos_;
}

void LH5State::Slide() {
  PushOutput();
  std::memmove(window_, window_ + pos_ - kWindowSize, kWindowSize);
  pos_ = pushed_ = kWindowSize;
}

void LH5State::RefuseTable() {
  PushOutput();
  Raise(ELZHBadDecodeTable());
}

// Small-code form: a count, then 3-bit lengths with the 7-escape (7 and k
// one-bits and a zero mean 7 + k, counted within the 16-bit look-ahead only),
// and for the code-length code a 2-bit zero run right after the third length.
template <typename Code>
void LH5State::ReadSmallLengths(Code& code, unsigned nbit, unsigned zero_run_at) {
  const unsigned n = reader_.TakeBits(nbit);
  if (n == 0) {
    const unsigned single = reader_.TakeBits(nbit);
    if (single >= Code::kSymbols) RefuseTable();
    code.SetSingle(single);
    return;
  }
  // A count of up to 31 (15 for offsets); lengths past the code's symbols
  // are read and ignored. A zero run ends at entry 6 at most.
  std::array<std::uint8_t, 32> lengths{};
  unsigned i = 0;
  while (i < n) {
    const std::uint32_t peek = reader_.PeekBits();
    unsigned len = peek >> 13;
    if (len == 7) {
      for (std::uint32_t mask = 1u << 12; (peek & mask) != 0; mask >>= 1)
        ++len;
    }
    reader_.ConsumeBits(len < 7 ? 3 : len - 3);
    lengths[i++] = static_cast<std::uint8_t>(len);
    if (i == zero_run_at) i += reader_.TakeBits(kLengthCodeZeroRunBits);  // entries are 0 already
  }
  code.Build(lengths);
}

// Symbol-length form: a 9-bit count, then code-length codewords: 0 is one
// zero length, 1 and 4 bits v are v + 3 zeros, 2 and 9 bits v are v + 20
// zeros, 3 to 18 are lengths 1 to 16.
void LH5State::ReadSymbolLengths() {
  SymbolCode& code = tables_->Symbols;
  const unsigned n = reader_.TakeBits(kSymbolCountBits);
  if (n == 0) {
    const unsigned single = reader_.TakeBits(kSymbolCountBits);
    if (single >= kSymbolCount) RefuseTable();
    code.SetSingle(single);
    return;
  }
  auto& lengths = tables_->SymbolLengths;
  lengths.fill(0);
  const LengthCode& items = tables_->CodeLengths;
  std::size_t i = 0;
  while (i < n) {
    const std::uint32_t entry = items.Resolve(items.Lookup(reader_.Bits()), reader_.Bits());
    const unsigned item = (entry >> kSymbolShift) & kSymbolMask;
    reader_.ConsumeBits(entry & kEntryBitsMask);
    if (item > kLengthItemBase) {
      lengths[i++] = static_cast<std::uint8_t>(item - kLengthItemBase);
      continue;
    }
    const std::size_t run = item == 0   ? 1
                            : item == 1 ? reader_.TakeBits(kShortRunBits) + kShortRunMin
                                        : reader_.TakeBits(kLongRunBits) + kLongRunMin;
    if (run > lengths.size() - i) RefuseTable();
    i += run;  // the entries are 0 already
  }
  code.Build(lengths);
}

void LH5State::ReadBlockHeader() {
  const std::uint32_t size = reader_.TakeBits(kBlockSizeBits);
  CodesLeft = size == 0 ? 1u << kBlockSizeBits : size;
  ReadSmallLengths(tables_->CodeLengths, kLengthCodeCountBits, kLengthCodeZeroRunAt);
  ReadSymbolLengths();
  ReadSmallLengths(tables_->Offsets, kOffsetCountBits, 0);
}

// Copies a match that may overlap itself to `to`. Whole 16- or 8-byte
// pieces are copied while the source stays that far behind, so every byte
// read is final; the copy may write up to kMatchCopyOverrun bytes past the
// match, into buffer room that the following bytes overwrite. Change the
// piece size and kMatchCopyOverrun changes with it.
inline void CopyMatch(std::uint8_t* to, std::size_t distance, std::size_t length) noexcept {
  const std::uint8_t* from = to - distance;
  std::uint8_t* const end = to + length;
  if (distance >= 16) [[likely]] {
    do {
      std::memcpy(to, from, 16);
      to += 16;
      from += 16;
    } while (to < end);
  } else if (distance >= 8) {
    do {
      std::memcpy(to, from, 8);
      to += 8;
      from += 8;
    } while (to < end);
  } else if (distance == 1) {
    std::memset(to, *from, length);
  } else {
    do {
      *to++ = *from++;
    } while (to < end);
  }
}

// One symbol through the method's exact reader, which may refill between
// any two of its fields: the symbol codeword, the offset codeword, the
// extra bits. Writes into the window at `pos` and advances it.
void DecodeExactStep(const Lh5Tables& tables, Lh5BitReader& in, std::uint8_t* window,
                     std::size_t& pos) {
  const SymbolCode& symbols = tables.Symbols;
  const std::uint32_t entry = symbols.Resolve(symbols.Lookup(in.Bits()), in.Bits());
  in.ConsumeBits(entry & kEntryBitsMask);
  if ((entry & kLiteralEntry) != 0) {
    window[pos++] = static_cast<std::uint8_t>(entry >> kSymbolShift);
    return;
  }
  const OffsetCode& offsets = tables.Offsets;
  const std::uint32_t slot = offsets.Resolve(offsets.Lookup(in.Bits()), in.Bits());
  const unsigned extra = (slot >> kExtraBitsShift) & kExtraBitsMask;
  const unsigned codeword_bits = (slot & kEntryBitsMask) - extra;
  const std::uint32_t codeword = in.TakeBits(codeword_bits);
  const std::uint32_t field = codeword << extra | in.TakeBits(extra);
  const std::size_t length = (entry >> kSymbolShift) & kSymbolMask;
  CopyMatch(window + pos, OffsetDistance(slot, field), length);
  pos += length;
}

// The hot loop: decodes up to `symbols_left` symbols of the current block
// from the bits of the chunk in hand, stopping early when fewer than
// kFastLoopSymbols are left, when the output nears `stop` (within the
// window buffer's spare room) or when the next refill could leave the
// chunk. Everything it touches per symbol lives in locals: stores into the
// window are byte stores, which the compiler must assume could change any
// member, so members would be reloaded after each.
//
// Each iteration refills once, then decodes either one match or up to
// kFastLoopSymbols literals; both stay within the bits one refill
// guarantees. The next symbol's table entry is looked up as soon as the
// bits before it are consumed, so that load overlaps the store or the
// copy and the literal-or-match branch.
//
// Returns the symbols decoded.
// Kept out of line: inlined into Decode, it competes for registers with the
// code around it, and the bit buffer ends up in memory.
[[gnu::noinline]] VSK_NO_CODE_HOISTING std::ptrdiff_t LH5State::DecodeFastRun(
    FastBitCursor& cursor, std::ptrdiff_t symbols_left, std::size_t stop) {
  const SymbolCode& symbols = tables_->Symbols;
  const OffsetCode& offsets = tables_->Offsets;
  std::uint8_t* const first = window_ + pos_;
  std::uint8_t* out = first;
  // The cursor's state as plain scalars: an object whose parts are updated
  // through member functions tends to stay in memory across the byte stores.
  std::uint64_t bits = cursor.Buffer().bits;
  // Only the low 6 bits of `count` are meaningful (see kShiftMask).
  unsigned count = cursor.Buffer().count;
  const std::uint8_t* next = cursor.Buffer().next;
  const std::uint8_t* const end = cursor.Buffer().end;
  if (end - next < FastBitCursor::kFastLoopInputMargin) return 0;
  const std::uint8_t* const last_refill = end - FastBitCursor::kFastLoopInputMargin;
  // An iteration writes its literals below `stop`, or starts its match
  // there, so no symbol starts at or past it.
  if (stop - pos_ < kFastLoopSymbols) return 0;
  std::uint8_t* const last_out = window_ + stop - kFastLoopSymbols;
  std::ptrdiff_t left = symbols_left;
  // Below the count's 56 refilled bits, `bits` holds the stream's next
  // bits too (see FastBitCursor::Refill), so a lookup may run ahead of it.
  std::uint32_t entry = symbols.Lookup(bits);
  while (left >= kFastLoopSymbols && next <= last_refill && out <= last_out) {
    bits |= LoadBigEndian64(next) >> (count & kShiftMask);
    next += (~count & kShiftMask) >> 3;  // (63 - count) >> 3
    count |= FastBitCursor::kBitsAfterRefill;
    if ((entry & kEntrySubtableRoot) != 0) [[unlikely]] {
      entry = symbols.Resolve(entry, bits);
    }
    if ((entry & kLiteralEntry) != 0) {
      // Up to kFastLoopSymbols literals in a row; a subtable root ends the run
      // (it has no literal bit).
      int literals = kFastLoopSymbols;
      do {
        bits <<= entry & kShiftMask;
        count -= entry;
        *out++ = static_cast<std::uint8_t>(entry >> kSymbolShift);
        entry = symbols.Lookup(bits);
      } while (--literals > 0 && (entry & kLiteralEntry) != 0);
      left -= kFastLoopSymbols - literals;
      continue;
    }
    bits <<= entry & kShiftMask;
    count -= entry;
    std::uint32_t slot = offsets.Lookup(bits);
    if ((slot & kEntrySubtableRoot) != 0) [[unlikely]] {
      slot = offsets.Resolve(slot, bits);
    }
    // The codeword and its extra bits are consumed together: the extra
    // bits are the low ones of the first (codeword + extra) bits.
    const std::uint64_t field = (bits >> 1) >> (~slot & kShiftMask);  // top (slot & 63) bits
    bits <<= slot & kShiftMask;
    count -= slot;
    const std::size_t length = (entry >> kSymbolShift) & kSymbolMask;
    entry = symbols.Lookup(bits);
    CopyMatch(out, OffsetDistance(slot, field), length);
    out += length;
    --left;
  }
  pos_ += static_cast<std::size_t>(out - first);
  cursor = FastBitCursor({.bits = bits, .count = count & kShiftMask, .next = next, .end = end});
  return symbols_left - left;
}

void LH5State::Decode(std::int32_t Destsize) {
  reader_.Prime();
  std::memset(window_, kWindowFill, kWindowSize);
  // Wide enough that the whole-match overshoot cannot wrap.
  std::int64_t produced = 0;
  while (produced < Destsize) {
    if (CodesLeft == 0) {
      PushOutput();
      ReadBlockHeader();
    }
    if (pos_ >= kSlideAt) Slide();
    const std::size_t start = pos_;
    FastBitCursor cursor = reader_.StartFast();
    // Stay below Destsize and below the slide point.
    const std::size_t stop =
        pos_ + static_cast<std::size_t>(std::min<std::int64_t>(
                   Destsize - produced, static_cast<std::int64_t>(kSlideAt - pos_)));
    const std::ptrdiff_t decoded =
        DecodeFastRun(cursor, static_cast<std::ptrdiff_t>(CodesLeft), stop);
    if (decoded > 0) {
      CodesLeft -= static_cast<std::uint32_t>(decoded);
      reader_.FinishFast(cursor);
    } else {
      // Near the end of the pipeline's chunk, the block, the output or the
      // window buffer. Output must reach the pipeline before a refill.
      if (!reader_.HoldsWithoutRefill(kMaxStepBits) && !pipeline_.InputExhausted()) PushOutput();
      DecodeExactStep(*tables_, reader_, window_, pos_);
      --CodesLeft;
    }
    produced += static_cast<std::int64_t>(pos_ - start);
  }
  PushOutput();
}

}  // namespace

void DecodeLH5(CodecState& state, std::int32_t Destsize) {
  if (Destsize == 0) return;
  LH5State decoding(state);
  decoding.Decode(Destsize);
}

}  // namespace vsk
