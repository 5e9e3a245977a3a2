// The PE image checksum (the optional header's CheckSum field): the sum of
// the file's 16-bit little-endian words with end-around carry, folded to 16
// bits, plus the file's length. The field itself counts as zero, so the
// caller feeds the file with that field zeroed.
#pragma once

#include <cstdint>
#include <optional>

#include "branding/brand_bytes.hpp"

namespace vsk::tools {

class PeChecksum {
 public:
  // The next bytes of the file, in file order; pieces of any length.
  void Add(ByteView bytes);
  // The checksum of the bytes added so far, as the whole file.
  std::uint32_t Value() const;

 private:
  std::uint64_t sum_ = 0;                 // of whole words; folded at the end
  std::uint64_t length_ = 0;              // bytes added
  std::optional<std::uint8_t> odd_byte_;  // a word's low byte awaiting its high byte
};

}  // namespace vsk::tools
