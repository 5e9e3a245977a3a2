#include "codecs/lh5/lh5_decode_table.hpp"

#include "vsk/exceptions.hpp"

namespace vsk::lh5 {

void SortCanonical(std::span<const std::uint8_t> lengths, CanonicalOrder& order) {
  std::array<std::uint32_t, kMaxCodeLength + 1> count{};
  for (const std::uint8_t len : lengths) {
    if (len > kMaxCodeLength) Raise(ELZHBadDecodeTable());
    ++count[len];
  }
  // The codeword space used, summed in 32 bits so that an over-full set
  // cannot wrap around to look complete: exactly 2^16 for a complete code.
  std::uint32_t space = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len)
    space += count[len] << (kMaxCodeLength - len);
  if (space != 0x10000u) Raise(ELZHBadDecodeTable());
  // Counting sort: where each length's symbols begin, then the symbols.
  std::array<std::uint16_t, kMaxCodeLength + 2> at;
  at[0] = at[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len)
    at[len + 1] = static_cast<std::uint16_t>(at[len] + count[len]);
  order.first = at;
  for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned len = lengths[symbol];
    if (len != 0) order.symbols[at[len]++] = static_cast<std::uint16_t>(symbol);
  }
}

void RefuseSubtableOverflow() {
  Raise(ELZHBadDecodeTable());
}

}  // namespace vsk::lh5
