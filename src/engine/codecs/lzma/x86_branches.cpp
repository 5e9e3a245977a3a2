#include "vsk/x86_branches.hpp"

#include "vsk/byte_order.hpp"

namespace vsk {

namespace {

constexpr std::uint8_t kCallOpcode = 0xE8;
constexpr std::uint8_t kJumpOpcode = 0xE9;
constexpr std::size_t kInstructionSize = 5;  // opcode and 32-bit displacement
constexpr std::uint32_t kFieldMask = (1u << 25) - 1;
constexpr std::uint32_t kSignBit = 1u << 24;

bool IsBranchOpcode(std::uint8_t byte) {
  return byte == kCallOpcode || byte == kJumpOpcode;
}

// Displacements and rewritten targets alike: top byte 00 or FF.
bool IsConvertible(std::uint32_t value) {
  const std::uint32_t top = value >> 24;
  return top == 0x00 || top == 0xFF;
}

// The 25-bit field, sign-extended back to 32 bits from bit 24.
std::uint32_t SignExtend25(std::uint32_t field) {
  return (field & kSignBit) != 0 ? field | ~kFieldMask : field;
}

}  // namespace

std::size_t X86BranchConverter::Convert(std::span<std::uint8_t> bytes, bool last) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!IsBranchOpcode(bytes[i])) {
      ++i;
      continue;
    }
    if (bytes.size() - i < kInstructionSize) {
      if (!last) break;  // the displacement may continue in the next piece
      ++i;
      continue;
    }
    std::uint8_t* field = bytes.data() + i + 1;
    const auto value = LoadLittleEndian<std::uint32_t>(field);
    if (IsConvertible(value)) {
      const auto next_instruction = offset_ + static_cast<std::uint32_t>(i + kInstructionSize);
      const std::uint32_t converted =
          direction_ == X86Direction::kEncode ? value + next_instruction : value - next_instruction;
      StoreLittleEndian(field, SignExtend25(converted & kFieldMask));
    }
    // The field is passed over whether converted or not: no later decision
    // may look at bytes that a conversion changes, or the two sides would
    // see different bytes there.
    i += kInstructionSize;
  }
  // With `last` the loop never stops early, so i is the whole piece.
  offset_ += static_cast<std::uint32_t>(i);
  return i;
}

bool LooksLikeX86Executable(std::span<const std::uint8_t> head) {
  constexpr std::size_t kLfanewOffset = 0x3C;
  if (head.size() < kLfanewOffset + 4 || head[0] != 'M' || head[1] != 'Z') return false;
  const auto pe = LoadLittleEndian<std::uint32_t>(head.data() + kLfanewOffset);
  if (pe > head.size() || head.size() - pe < 6) return false;
  const std::uint8_t* signature = head.data() + pe;
  if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
    return false;
  const auto machine = LoadLittleEndian<std::uint16_t>(signature + 4);
  return machine == 0x014C || machine == 0x8664;
}

}  // namespace vsk
