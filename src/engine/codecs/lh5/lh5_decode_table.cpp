#include "codecs/lh5/lh5_decode_table.hpp"

#include <algorithm>

#include "vsk/exceptions.hpp"

namespace vsk::lh5 {
namespace {

// Marks a lookup entry or tree child that no codeword has reached yet.
constexpr std::uint32_t kUnsetEntry = kBadEntry;
constexpr std::uint16_t kUnsetChild = 0xFFFF;

using LengthCounts = std::array<std::uint32_t, kMaxCodeLength + 2>;

// count[len] for len 1 to 16; refuses lengths above 16.
LengthCounts CountLengths(std::span<const std::uint8_t> lengths) {
  LengthCounts count{};
  for (const std::uint8_t len : lengths) {
    if (len > kMaxCodeLength) throw ELZHBadDecodeTable();
    ++count[len];
  }
  return count;
}

// start[len]: the first codeword of each length, left-aligned in 16 bits.
// Summed in 32 bits, so an over-full set cannot wrap around to look
// complete; start[17] is the whole codeword space used, exactly 2^16 for a
// complete code.
LengthCounts FirstCodewords(const LengthCounts& count) {
  LengthCounts start{};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len)
    start[len + 1] = start[len] + (count[len] << (kMaxCodeLength - len));
  if (start[kMaxCodeLength + 1] != 0x10000u) throw ELZHBadDecodeTable();
  return start;
}

// A tree being grown below the lookup table.
struct Tree {
  unsigned symbol_count;
  std::span<std::uint16_t> left;
  std::span<std::uint16_t> right;
  unsigned& node_count;

  // A fresh node with no children, as its node number.
  std::uint16_t NewNode() {
    // A complete code never needs as many nodes as it has symbols.
    if (node_count >= left.size()) throw ELZHBadDecodeTable();
    left[node_count] = kUnsetChild;
    right[node_count] = kUnsetChild;
    return static_cast<std::uint16_t>(symbol_count + node_count++);
  }
};

// Hangs `symbol` (codeword `codeword`, left-aligned in 16 bits, of `len`
// bits) below its lookup entry, making the tree nodes its path needs.
void InsertLongCodeword(unsigned symbol, std::uint32_t codeword, unsigned len, unsigned table_bits,
                        std::span<std::uint32_t> table, Tree& tree) {
  std::uint32_t& root = table[codeword >> (kMaxCodeLength - table_bits)];
  if (root == kUnsetEntry) root = kEntryTreeRoot | std::uint32_t{tree.NewNode()} << kEntryNodeShift;
  // Only a prefix-free code keeps symbols off the paths of longer codewords.
  if ((root & kEntryTreeRoot) == 0) throw ELZHBadDecodeTable();
  unsigned node = (root >> kEntryNodeShift) & kEntryNodeMask;
  for (unsigned bit = table_bits;; ++bit) {
    const unsigned index = node - tree.symbol_count;
    const bool one = ((codeword >> (kMaxCodeLength - 1 - bit)) & 1) != 0;
    std::uint16_t& slot = one ? tree.right[index] : tree.left[index];
    if (bit + 1 == len) {
      if (slot != kUnsetChild) throw ELZHBadDecodeTable();
      slot = static_cast<std::uint16_t>(symbol);
      return;
    }
    if (slot == kUnsetChild) slot = tree.NewNode();
    if (slot < tree.symbol_count) throw ELZHBadDecodeTable();
    node = slot;
  }
}

}  // namespace

void BuildDecodeTable(unsigned symbol_count, std::span<const std::uint8_t> lengths,
                      unsigned table_bits, EntryMaker make_entry, std::span<std::uint32_t> table,
                      std::span<std::uint16_t> tree_left, std::span<std::uint16_t> tree_right,
                      unsigned& node_count) {
  LengthCounts start = FirstCodewords(CountLengths(lengths));
  const unsigned drop = kMaxCodeLength - table_bits;
  // Entries from the first long codeword's on are the roots of the trees
  // that hold the codewords longer than the table is wide.
  std::ranges::fill(table.subspan(start[table_bits + 1] >> drop), kUnsetEntry);
  node_count = 0;
  Tree tree{symbol_count, tree_left, tree_right, node_count};
  for (unsigned symbol = 0; symbol < symbol_count; ++symbol) {
    const unsigned len = lengths[symbol];
    if (len == 0) continue;
    const std::uint32_t codeword = start[len];
    start[len] += 1u << (kMaxCodeLength - len);
    if (len <= table_bits) {
      std::fill_n(table.begin() + static_cast<std::ptrdiff_t>(codeword >> drop),
                  std::size_t{1} << (table_bits - len), make_entry(symbol, len));
    } else {
      InsertLongCodeword(symbol, codeword, len, table_bits, table, tree);
    }
  }
}

}  // namespace vsk::lh5
