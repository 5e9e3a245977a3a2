// The x86 branch conversion: what it does to a call, that decoding undoes
// encoding for any bytes cut into any pieces, and the executable probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec_helpers.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/crc32.hpp"
#include "vsk/x86_branches.hpp"

namespace vsk::test {
namespace {

// Converts `bytes` fed in pieces of `step`, carrying what each call leaves.
// The whole of a member of `size` bytes as one code range.
std::vector<X86CodeRange> All(std::size_t size) {
  return {{0, static_cast<std::uint32_t>(size)}};
}

Bytes Convert(const Bytes& bytes, X86Direction direction, std::size_t step,
              std::span<const X86CodeRange> ranges) {
  X86BranchConverter converter(direction, ranges);
  Bytes out;
  Bytes pending;
  for (std::size_t at = 0; at < bytes.size() || (at == 0 && bytes.empty());) {
    const std::size_t n = std::min(step, bytes.size() - at);
    pending.insert(pending.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    const std::size_t done = converter.Convert(pending, at == bytes.size());
    EXPECT_LE(pending.size() - done, 4u);
    out.insert(out.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    if (bytes.empty()) break;
  }
  EXPECT_TRUE(pending.empty());
  return out;
}

TEST(X86Branches, CallsToOneTargetBecomeEqualAndConvertBack) {
  // Two calls of the function at offset 0x100, from 0x10 and from 0x40,
  // and a call too far away to touch (top byte 0x12).
  Bytes code(0x60, 0x90);
  code[0x10] = 0xE8;
  StoreLittleEndian<std::uint32_t>(code.data() + 0x11, 0x100 - 0x15);
  code[0x40] = 0xE8;
  StoreLittleEndian<std::uint32_t>(code.data() + 0x41, 0x100 - 0x45);
  code[0x50] = 0xE8;
  StoreLittleEndian<std::uint32_t>(code.data() + 0x51, 0x12345678);
  const Bytes encoded = Convert(code, X86Direction::kEncode, code.size(), All(code.size()));
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(encoded.data() + 0x11), 0x100u);
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(encoded.data() + 0x41), 0x100u);
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(encoded.data() + 0x51), 0x12345678u);
  EXPECT_EQ(Convert(encoded, X86Direction::kDecode, 7, All(code.size())), code);

  // Outside the code ranges nothing changes, and a call whose displacement
  // would leave its range stays as it is.
  const std::vector<X86CodeRange> first_call_only = {{0x08, 0x0D}, {0x40, 0x04}};
  const Bytes partly = Convert(code, X86Direction::kEncode, 3, first_call_only);
  EXPECT_EQ(LoadLittleEndian<std::uint32_t>(partly.data() + 0x11), 0x100u);
  EXPECT_EQ(std::vector(partly.begin() + 0x16, partly.end()),
            std::vector(code.begin() + 0x16, code.end()));
}

TEST(X86Branches, DecodingUndoesEncodingForAnyBytesAndPieces) {
  // Dense opcodes and displacements near 0 and -1, overlapping each other:
  // the cases where the two sides could see different bytes.
  Bytes bytes = RandomBytes(200000, 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t random = bytes[i];
    if (random % 3 == 0) {
      bytes[i] = 0xE8;
    } else if (random % 7 == 1) {
      bytes[i] = i % 2 ? 0x00 : 0xFF;
    }
  }
  const std::vector<X86CodeRange> layouts[] = {
      All(bytes.size()), {{0, 3}, {3, 5000}, {5003, 60000}, {100000, 99990}}, {}};
  for (const auto& ranges : layouts) {
    const Bytes encoded = Convert(bytes, X86Direction::kEncode, 65536, ranges);
    EXPECT_EQ(encoded != bytes, !ranges.empty());
    for (const std::size_t step : {1u, 3u, 4u, 5u, 4099u, 1u << 20})
      EXPECT_EQ(Convert(encoded, X86Direction::kDecode, step, ranges), bytes) << step;
  }
  EXPECT_EQ(Convert(Bytes{0xE8, 0, 0}, X86Direction::kDecode, 1, All(3)), (Bytes{0xE8, 0, 0}));
  EXPECT_TRUE(Convert(Bytes{}, X86Direction::kDecode, 1, All(0)).empty());
}

// 1 KiB of headers: MZ, e_lfanew 0x80, "PE", the machine, `sections`
// section headers (to fill in) after an optional header of 0xE0 bytes.
constexpr std::size_t kSectionTableAt = 0x80 + 24 + 0xE0;

Bytes PeHeaders(std::uint16_t machine, std::uint16_t sections) {
  Bytes head(0x400, 0);
  head[0] = 'M';
  head[1] = 'Z';
  StoreLittleEndian<std::uint32_t>(head.data() + 0x3C, 0x80);
  head[0x80] = 'P';
  head[0x81] = 'E';
  StoreLittleEndian(head.data() + 0x84, machine);
  StoreLittleEndian(head.data() + 0x86, sections);
  StoreLittleEndian<std::uint16_t>(head.data() + 0x94, 0xE0);
  return head;
}

TEST(X86Branches, ExecutableProbeWantsAnX86PeHeader) {
  for (const auto& [machine, x86] : {std::pair{0x14C, true}, {0x8664, true}, {0xAA64, false}})
    EXPECT_EQ(LooksLikeX86Executable(PeHeaders(static_cast<std::uint16_t>(machine), 0)), x86);
  Bytes head = PeHeaders(0x14C, 0);
  StoreLittleEndian<std::uint32_t>(head.data() + 0x3C, 0xFFFFFFF0);  // points outside
  EXPECT_FALSE(LooksLikeX86Executable(head));
  EXPECT_FALSE(LooksLikeX86Executable(std::span(head).first(0x3F)));
}

TEST(X86Branches, CodeRangesAreTheExecutableSectionsClippedAndOrdered) {
  Bytes head = PeHeaders(0x14C, 4);
  const struct {
    std::uint32_t size, start, flags;
  } sections[] = {{0x3000, 0x9000, 0x60000020},   // .text, past the file's end in part
                  {0x1000, 0x1000, 0x20000000},   // executable, before .text
                  {0x2000, 0x4000, 0x40000040},   // data
                  {0x500, 0x20000, 0x60000020}};  // beyond the file
  for (std::size_t k = 0; k < 4; ++k) {
    const std::size_t at = kSectionTableAt + 40 * k;
    StoreLittleEndian(head.data() + at + 16, sections[k].size);
    StoreLittleEndian(head.data() + at + 20, sections[k].start);
    StoreLittleEndian(head.data() + at + 36, sections[k].flags);
  }
  EXPECT_EQ(X86CodeRanges(head, 0xA000),
            (std::vector<X86CodeRange>{{0x1000, 0x1000}, {0x9000, 0x1000}}));
  EXPECT_TRUE(X86CodeRanges(std::span(head).first(0x40), 0xA000).empty());
}

TEST(Crc32, MatchesTheCheckValueInAnyPieces) {
  const Bytes digits = ToBytes("123456789");
  EXPECT_EQ(Crc32(digits), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc32(Crc32(std::span(digits).first(2)), std::span(digits).subspan(2)),
            0xCBF43926u);
  EXPECT_EQ(Crc32({}), 0u);
}

}  // namespace
}  // namespace vsk::test
