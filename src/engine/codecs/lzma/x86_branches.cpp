#include "vsk/x86_branches.hpp"

#include <algorithm>

#include "vsk/byte_order.hpp"

namespace vsk {

namespace {

// Only CALL: converting JMP (E9) and Jcc (0F 8x) as well made 24 MB of
// x86 DLLs compress 0.2 % and 0.4 % worse.
constexpr std::uint8_t kCallOpcode = 0xE8;
constexpr std::size_t kInstructionSize = 5;  // opcode and 32-bit displacement
constexpr std::uint32_t kFieldMask = (1u << 25) - 1;
constexpr std::uint32_t kSignBit = 1u << 24;

// The first i from `from` on at which bytes[i] is E8, or the end. Eight
// bytes at a time: a zero byte of word ^ E8..E8 shows one.
std::size_t NextCallOpcode(std::span<const std::uint8_t> bytes, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  std::size_t i = from;
  for (; bytes.size() - i >= 8; i += 8) {
    const std::uint64_t v =
        LoadLittleEndian<std::uint64_t>(bytes.data() + i) ^ (kOnes * kCallOpcode);
    if (((v - kOnes) & ~v & (kOnes * 0x80)) != 0) break;
  }
  while (i < bytes.size() && bytes[i] != kCallOpcode)
    ++i;
  return i;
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

bool AreOrderedRanges(std::span<const X86CodeRange> ranges) {
  std::uint64_t end = 0;
  for (const X86CodeRange& range : ranges) {
    if (range.Start < end) return false;
    end = range.End();
  }
  return true;
}

X86BranchConverter::X86BranchConverter(X86Direction direction, std::span<const X86CodeRange> ranges)
    : direction_(direction), ranges_(ranges.begin(), ranges.end()) {}

std::size_t X86BranchConverter::Convert(std::span<std::uint8_t> bytes, bool last) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint64_t at = std::uint64_t{offset_} + i;
    while (range_ < ranges_.size() && ranges_[range_].End() <= at)
      ++range_;
    if (range_ == ranges_.size()) {
      i = bytes.size();  // no code after this point
      break;
    }
    const X86CodeRange& range = ranges_[range_];
    const std::uint64_t piece_end = std::uint64_t{offset_} + bytes.size();
    if (range.Start >= piece_end) {
      i = bytes.size();
      break;
    }
    const auto from = static_cast<std::size_t>(std::max<std::uint64_t>(range.Start, at) - offset_);
    const auto limit = static_cast<std::size_t>(std::min(range.End(), piece_end) - offset_);
    i = ConvertRange(bytes, from, limit, last);
    if (i < limit) break;  // an opcode to see again with the next piece
  }
  offset_ += static_cast<std::uint32_t>(i);
  return i;
}

std::size_t X86BranchConverter::ConvertRange(std::span<std::uint8_t> bytes, std::size_t from,
                                             std::size_t limit, bool last) {
  const X86CodeRange& range = ranges_[range_];
  std::size_t i = from;
  while ((i = NextCallOpcode(bytes.first(limit), i)) < limit) {
    if (std::uint64_t{offset_} + i + kInstructionSize > range.End()) {
      ++i;  // the displacement would leave the code range
      continue;
    }
    if (bytes.size() - i < kInstructionSize) {
      if (!last) return i;  // the displacement continues in the next piece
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
  return limit;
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

std::vector<X86CodeRange> X86CodeRanges(std::span<const std::uint8_t> head,
                                        std::uint64_t file_size) {
  std::vector<X86CodeRange> ranges;
  if (!LooksLikeX86Executable(head)) return ranges;
  constexpr std::uint32_t kCode = 0x00000020;     // IMAGE_SCN_CNT_CODE
  constexpr std::uint32_t kExecute = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
  constexpr std::size_t kSectionHeaderSize = 40;
  const auto pe = LoadLittleEndian<std::uint32_t>(head.data() + 0x3C);
  if (head.size() - pe < 24) return ranges;
  const auto sections = LoadLittleEndian<std::uint16_t>(head.data() + pe + 6);
  const auto optional_size = LoadLittleEndian<std::uint16_t>(head.data() + pe + 20);
  const std::size_t table = std::size_t{pe} + 24 + optional_size;
  for (std::size_t k = 0; k < sections && ranges.size() < kMaxX86CodeRanges; ++k) {
    const std::size_t at = table + k * kSectionHeaderSize;
    if (at + kSectionHeaderSize > head.size()) break;
    const auto raw_size = LoadLittleEndian<std::uint32_t>(head.data() + at + 16);
    const auto raw_start = LoadLittleEndian<std::uint32_t>(head.data() + at + 20);
    const auto flags = LoadLittleEndian<std::uint32_t>(head.data() + at + 36);
    if ((flags & (kCode | kExecute)) == 0 || raw_start >= file_size) continue;
    const auto size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(raw_size, file_size - raw_start));
    if (size > 0) ranges.push_back({raw_start, size});
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const X86CodeRange& a, const X86CodeRange& b) { return a.Start < b.Start; });
  // Sections whose file bytes overlap are merged into one range.
  std::vector<X86CodeRange> merged;
  for (const X86CodeRange& range : ranges) {
    if (!merged.empty() && range.Start < merged.back().End()) {
      const std::uint64_t end = std::max(merged.back().End(), range.End());
      merged.back().Size = static_cast<std::uint32_t>(end - merged.back().Start);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

}  // namespace vsk
