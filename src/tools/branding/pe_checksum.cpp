#include "branding/pe_checksum.hpp"

namespace vsk::tools {

namespace {

// Folding once the sum reaches 2^48 keeps it far from overflowing 64 bits.
constexpr std::uint64_t kFoldBelow = std::uint64_t{1} << 48;

std::uint64_t Fold(std::uint64_t sum) {
  while (sum > 0xFFFF)
    sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}

}  // namespace

void PeChecksum::Add(ByteView bytes) {
  length_ += bytes.size();
  std::size_t i = 0;
  if (odd_byte_ && !bytes.empty()) {
    sum_ += *odd_byte_ | std::uint32_t{bytes[0]} << 8;
    odd_byte_.reset();
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    sum_ += bytes[i] | std::uint32_t{bytes[i + 1]} << 8;
    if (sum_ >= kFoldBelow) sum_ = Fold(sum_);
  }
  if (i < bytes.size()) odd_byte_ = bytes[i];
}

std::uint32_t PeChecksum::Value() const {
  // A last odd byte is a word whose high byte is zero.
  const std::uint64_t sum = Fold(sum_ + (odd_byte_ ? *odd_byte_ : 0));
  return static_cast<std::uint32_t>(sum + length_);
}

}  // namespace vsk::tools
