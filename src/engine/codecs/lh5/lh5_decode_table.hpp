// Decoding tables of the LH5 Huffman codes: a direct lookup on the first
// 8 or 12 bits of a codeword plus an overflow tree for the longer codewords.
//
// A lookup entry is 32 bits and carries what the decoding loop needs without
// a second lookup: the number of bits to consume and a payload that each
// code chooses (see the entry makers in lh5_decode.cpp), so a literal is
// one load, one shift and one store.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "codecs/lh5/lh5_format.hpp"

namespace vsk::lh5 {

// Entry layout. Bits 0-4: codeword length (plus, for offsets, the extra
// bits), the bits a table hit consumes. Bit 30: the root of a tree for
// codewords longer than the table is wide; the node number is in bits 8-17
// and nothing is consumed by the lookup itself. Bit 31 and the payload bits
// 5-29 belong to the entry maker.
inline constexpr std::uint32_t kEntryBitsMask = 0x1F;
inline constexpr std::uint32_t kEntryTreeRoot = 1u << 30;
inline constexpr unsigned kEntryNodeShift = 8;
inline constexpr std::uint32_t kEntryNodeMask = 0x3FF;

// Returned by a tree walk that leaves the tree, and by Resolve for it; no
// entry maker sets bit 30, so it is never a real entry.
inline constexpr unsigned kNoSymbol = 0xFFFF;
inline constexpr std::uint32_t kBadEntry = 0xFFFFFFFF;

// Makes the lookup entry of `symbol` with a codeword of `length` bits.
using EntryMaker = std::uint32_t (*)(unsigned symbol, unsigned length);

// Builds `table` (2^table_bits entries) and the overflow tree for the code
// whose first `symbol_count` lengths are given, as canonical codewords:
// shorter codewords first, equal lengths in symbol order. Tree nodes are
// numbered from symbol_count up and stored at index node - symbol_count of
// `tree_left`/`tree_right`; `node_count` receives how many were made.
// Refuses (ELZHBadDecodeTable) every length set that is not a complete
// prefix code: a length above 16, or lengths whose codeword space does not
// add up to exactly 2^16 (an empty set included).
void BuildDecodeTable(unsigned symbol_count, std::span<const std::uint8_t> lengths,
                      unsigned table_bits, EntryMaker make_entry, std::span<std::uint32_t> table,
                      std::span<std::uint16_t> tree_left, std::span<std::uint16_t> tree_right,
                      unsigned& node_count);

// One Huffman code of the method: `Symbols` symbols, looked up on the first
// `TableBits` bits of a codeword, with entries from `MakeEntry`.
template <unsigned Symbols, unsigned TableBits, EntryMaker MakeEntry>
struct Lh5Code {
  static constexpr unsigned kSymbols = Symbols;
  static constexpr unsigned kTableBits = TableBits;

  std::array<std::uint32_t, std::size_t{1} << TableBits> Table;
  std::array<std::uint8_t, Symbols> Lengths;
  // A complete code of s symbols has fewer than s tree nodes.
  std::array<std::uint16_t, Symbols> TreeLeft;
  std::array<std::uint16_t, Symbols> TreeRight;
  unsigned NodeCount = 0;

  // `lengths` holds at least Symbols entries; any beyond are ignored.
  void Build(std::span<const std::uint8_t> lengths) {
    BuildDecodeTable(Symbols, lengths.first(Symbols), TableBits, MakeEntry, Table, TreeLeft,
                     TreeRight, NodeCount);
    std::copy_n(lengths.begin(), Symbols, Lengths.begin());
  }

  // The single-symbol form: every codeword is `symbol`, of length 0, so it
  // is decoded without consuming a bit. `symbol` must be below Symbols.
  void SetSingle(unsigned symbol) {
    Table.fill(MakeEntry(symbol, 0));
    Lengths.fill(0);
    NodeCount = 0;
  }

  // The lookup entry for the codeword at the top of `bits` (from bit 63).
  std::uint32_t Lookup(std::uint64_t bits) const noexcept {
    return Table[static_cast<std::size_t>(bits >> (64 - TableBits))];
  }

  // The entry of the symbol whose codeword is at the top of `bits`: the
  // table's, or for a tree root the entry of the symbol the codeword bits
  // below the table's width lead to (their bits count in its length).
  // kBadEntry when the path leaves the tree, which no complete code allows.
  std::uint32_t Resolve(std::uint32_t entry, std::uint64_t bits) const noexcept {
    if ((entry & kEntryTreeRoot) == 0) [[likely]]
      return entry;
    const unsigned symbol = Walk((entry >> kEntryNodeShift) & kEntryNodeMask, bits);
    return symbol == kNoSymbol ? kBadEntry : MakeEntry(symbol, Lengths[symbol]);
  }

 private:
  // Follows the codeword bits below the table's width (`bits` holds the
  // codeword from bit 63 down) from tree node `node` to its symbol.
  unsigned Walk(unsigned node, std::uint64_t bits) const noexcept {
    for (unsigned bit = TableBits; bit < kMaxCodeLength; ++bit) {
      const unsigned index = node - Symbols;
      if (index >= NodeCount) return kNoSymbol;
      node = ((bits >> (63 - bit)) & 1) != 0 ? TreeRight[index] : TreeLeft[index];
      if (node < Symbols) return node;
    }
    return kNoSymbol;
  }
};

}  // namespace vsk::lh5
