// Decoding tables of the LH5 Huffman codes: a direct lookup on the first
// 8 or 12 bits of a codeword, and for the longer codewords a subtable per
// first-level entry, looked up on the codeword bits that follow.
//
// A lookup entry is 32 bits and carries what the decoding loop needs without
// a second lookup: the number of bits to consume and a payload that each
// code chooses (see the entry makers in lh5_decode.cpp), so a literal is
// one load, one shift and one store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "codecs/lh5/lh5_format.hpp"

namespace vsk::lh5 {

// Entry layout. Bits 0-4: codeword length (plus, for offsets, the extra
// bits), the bits a table hit consumes. Bit 30: a subtable root; its
// subtable starts at entry kMainEntries + bits 8-23 and is indexed by the
// next (bits 0-4) codeword bits; nothing is consumed by the root itself.
// Bits 5-7 are always 0, so the low 6 bits are the bit count as well.
// Bit 31 and the payload bits 8-29 belong to the entry maker, which never
// sets bit 30.
inline constexpr std::uint32_t kEntryBitsMask = 0x1F;
inline constexpr std::uint32_t kEntrySubtableRoot = 1u << 30;
inline constexpr unsigned kEntrySubtableShift = 8;
inline constexpr std::uint32_t kEntrySubtableMask = 0xFFFF;

// Makes the lookup entry of `symbol`, whose codeword is the `length`-bit
// number `codeword`.
using EntryMaker = std::uint32_t (*)(unsigned symbol, unsigned length, std::uint32_t codeword);

// The symbols that have a codeword, in canonical order: by length, equal
// lengths by symbol number. Symbols [first[len], first[len + 1]) have
// codewords of len bits.
struct CanonicalOrder {
  std::array<std::uint16_t, kSymbolCount> symbols;
  std::array<std::uint16_t, kMaxCodeLength + 2> first;
};

// Sorts the first `lengths.size()` (at most kSymbolCount) symbols into
// canonical order. Refuses (ELZHBadDecodeTable) every length set that is not
// a complete prefix code: a length above 16, or lengths whose codeword space
// does not add up to exactly 2^16 (an empty set included).
void SortCanonical(std::span<const std::uint8_t> lengths, CanonicalOrder& order);

[[noreturn]] void RefuseSubtableOverflow();

// Sets `count` entries from `to` on to `entry`; count is a power of two.
inline void FillRun(std::uint32_t* to, std::size_t count, std::uint32_t entry) noexcept {
  if (count == 1) {
    *to = entry;
    return;
  }
  const std::uint64_t pair = entry * 0x100000001ull;
  for (std::size_t i = 0; i < count; i += 2)
    std::memcpy(to + i, &pair, sizeof pair);
}

// One Huffman code of the method: `Symbols` symbols, looked up on the first
// `TableBits` bits of a codeword, with entries from `MakeEntry`.
template <unsigned Symbols, unsigned TableBits, EntryMaker MakeEntry>
struct Lh5Code {
  static constexpr unsigned kSymbols = Symbols;
  static constexpr unsigned kTableBits = TableBits;
  static constexpr std::size_t kMainEntries = std::size_t{1} << TableBits;
  // A subtable holds the codewords below one first-level entry. Filled by
  // k codewords, it is at most k - 1 bits deep (a complete binary tree of k
  // leaves), and never deeper than kMaxSubtableBits: so it has at most
  // min(2^(k-1), 2^kMaxSubtableBits) entries, which is at most
  // 2^kMaxSubtableBits / (kMaxSubtableBits + 1) entries per codeword.
  static constexpr unsigned kMaxSubtableBits = kMaxCodeLength - TableBits;
  static constexpr std::size_t kSubtableEntries =
      (Symbols * (std::size_t{1} << kMaxSubtableBits) + kMaxSubtableBits) / (kMaxSubtableBits + 1);

  std::array<std::uint32_t, kMainEntries + kSubtableEntries> Table;

  // `lengths` holds at least Symbols entries; any beyond are ignored.
  void Build(std::span<const std::uint8_t> lengths) {
    CanonicalOrder order;
    SortCanonical(lengths.first(Symbols), order);
    const std::size_t long_start = FillMainTable(order);
    FillSubtables(order, long_start);
  }

  // The single-symbol form: every codeword is `symbol`, of length 0, so it
  // is decoded without consuming a bit. `symbol` must be below Symbols.
  void SetSingle(unsigned symbol) { FillRun(Table.data(), kMainEntries, MakeEntry(symbol, 0, 0)); }

  // The lookup entry for the codeword at the top of `bits` (from bit 63).
  std::uint32_t Lookup(std::uint64_t bits) const noexcept {
    return Table[static_cast<std::size_t>(bits >> (64 - TableBits))];
  }

  // The entry of the symbol whose codeword is at the top of `bits`: the
  // first-level entry, or for a subtable root the subtable's entry, whose
  // length counts the whole codeword.
  std::uint32_t Resolve(std::uint32_t entry, std::uint64_t bits) const noexcept {
    if ((entry & kEntrySubtableRoot) == 0) [[likely]]
      return entry;
    const std::size_t first = kMainEntries + ((entry >> kEntrySubtableShift) & kEntrySubtableMask);
    const unsigned sub_bits = entry & kEntryBitsMask;
    return Table[first + static_cast<std::size_t>((bits << TableBits) >> (64 - sub_bits))];
  }

 private:
  // The codewords of TableBits bits or fewer, each over the run of entries
  // that begin with it; canonical codewords make the runs consecutive.
  // Returns the first entry past them: the roots of the subtables follow.
  std::size_t FillMainTable(const CanonicalOrder& order) noexcept {
    std::size_t at = 0;
    for (unsigned len = 1; len <= TableBits; ++len) {
      const std::size_t run = std::size_t{1} << (TableBits - len);
      for (unsigned i = order.first[len]; i < order.first[len + 1]; ++i) {
        const auto codeword = static_cast<std::uint32_t>(at >> (TableBits - len));
        FillRun(Table.data() + at, run, MakeEntry(order.symbols[i], len, codeword));
        at += run;
      }
    }
    return at;
  }

  // The longer codewords, a group per first-level entry they share. Each
  // group fills its entry's subtable exactly (the code is complete), which
  // is as deep as the group's last, longest codeword needs.
  void FillSubtables(const CanonicalOrder& order, std::size_t root) {
    constexpr unsigned kUnitShift = kMaxCodeLength - TableBits;
    std::size_t next_free = 0;
    unsigned i = order.first[TableBits + 1];
    const unsigned end = order.first[kMaxCodeLength + 1];
    // Codewords left-aligned in 16 bits, counted in units of the longest.
    std::uint32_t codeword = static_cast<std::uint32_t>(root) << kUnitShift;
    unsigned len = TableBits + 1;
    while (i < end) {
      // The group: codewords while they share the root's entry.
      unsigned group_end = i;
      unsigned group_len = len;
      std::uint32_t next = codeword;
      while (group_end < end && (next >> kUnitShift) == root) {
        while (group_end >= order.first[group_len + 1])
          ++group_len;
        next += 1u << (kMaxCodeLength - group_len);
        ++group_end;
      }
      const unsigned sub_bits = group_len - TableBits;
      const std::size_t size = std::size_t{1} << sub_bits;
      if (next_free + size > kSubtableEntries) RefuseSubtableOverflow();
      Table[root] = kEntrySubtableRoot |
                    static_cast<std::uint32_t>(next_free) << kEntrySubtableShift | sub_bits;
      std::uint32_t* const subtable = Table.data() + kMainEntries + next_free;
      std::size_t at = 0;
      for (; i < group_end; ++i) {
        while (i >= order.first[len + 1])
          ++len;
        const std::size_t run = std::size_t{1} << (group_len - len);
        const auto long_codeword =
            static_cast<std::uint32_t>(root << (len - TableBits) | at >> (group_len - len));
        FillRun(subtable + at, run, MakeEntry(order.symbols[i], len, long_codeword));
        at += run;
      }
      next_free += size;
      codeword = next;
      root = codeword >> kUnitShift;
    }
  }
};

}  // namespace vsk::lh5
