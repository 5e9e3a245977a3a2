// The match length between two positions, for both LH5 match finders.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vsk::lh5 {

// Length of the common prefix of a and b, from `length` (known to match)
// up to `limit`. Compares eight bytes at a time where the byte order lets
// the first difference be found from the low end of a word.
inline std::uint32_t CommonPrefix(const std::uint8_t* a, const std::uint8_t* b,
                                  std::uint32_t length, std::uint32_t limit) {
  if constexpr (std::endian::native == std::endian::little) {
    while (limit - length >= sizeof(std::uint64_t)) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a + length, sizeof x);
      std::memcpy(&y, b + length, sizeof y);
      if (x != y) return length + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
      length += sizeof(std::uint64_t);
    }
  }
  while (length < limit && a[length] == b[length])
    ++length;
  return length;
}

}  // namespace vsk::lh5
