// Branch-target conversion for x86 machine code, applied to the code
// sections of executable members before LZMA compression and undone after
// decompression.
//
// A CALL (E8) with a 32-bit displacement names its target relative to the
// next instruction, so calls to one function from many places carry many
// different displacements. Rewriting each displacement
// as the target's offset within the member makes those calls repeat byte
// for byte, which the compressor then finds.
//
// Only displacements within +-16 MiB are rewritten: their top byte is 00
// or FF, and the rewritten value keeps that property, since it is the sum
// taken modulo 2^25 and stored sign-extended from bit 24. The four bytes
// after any E8 are passed over, converted or not, so no decision
// depends on bytes a conversion changed: the decoding side finds the same
// opcodes, sees the same set of candidates and makes the same decisions as
// the encoding side, whatever the bytes (the conversion is a bijection on
// any input, code or not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vsk {

enum class X86Direction { kEncode, kDecode };

// Bytes [Start, Start + Size) of a member: a code section. Only branches
// that lie wholly within one range are converted; data, resources and
// debug information stay as they are, which both compresses and decodes
// better than converting them.
struct X86CodeRange {
  std::uint32_t Start = 0;
  std::uint32_t Size = 0;
  std::uint64_t End() const { return std::uint64_t{Start} + Size; }
  friend bool operator==(const X86CodeRange&, const X86CodeRange&) = default;
};

// True when the ranges are in ascending order and do not overlap.
bool AreOrderedRanges(std::span<const X86CodeRange> ranges);

// Converts one member's bytes, which arrive in consecutive pieces.
class X86BranchConverter {
 public:
  // `ranges` must be ordered (AreOrderedRanges); the converter keeps a copy.
  X86BranchConverter(X86Direction direction, std::span<const X86CodeRange> ranges);

  // Converts `bytes` in place: the next piece of the member, which starts
  // with whatever the previous call left unconverted. Returns how many
  // bytes at the front are final. The rest (at most 4: an opcode whose
  // displacement may continue in the next piece) must be passed again at
  // the front of the next call. With `last` the member ends here and every
  // byte is final.
  std::size_t Convert(std::span<std::uint8_t> bytes, bool last);

 private:
  // Converts the opcodes of `bytes` within the current range; returns
  // where it stopped (an opcode it must see again, or bytes.size()).
  std::size_t ConvertRange(std::span<std::uint8_t> bytes, std::size_t from, std::size_t limit,
                           bool last);

  X86Direction direction_;
  std::vector<X86CodeRange> ranges_;
  std::size_t range_ = 0;     // the first range that ends after offset_
  std::uint32_t offset_ = 0;  // member offset of the next byte to convert
};

// True when `head`, the first bytes of a file, look like a PE image for
// 32- or 64-bit x86: an MZ header whose e_lfanew points within `head` to a
// "PE\0\0" signature with machine 0x14C or 0x8664.
bool LooksLikeX86Executable(std::span<const std::uint8_t> head);

// How many bytes of a file LooksLikeX86Executable wants to see.
inline constexpr std::size_t kExecutableProbeSize = 4096;

// The most code ranges one member records.
inline constexpr std::size_t kMaxX86CodeRanges = 16;

// The code sections (IMAGE_SCN_CNT_CODE or IMAGE_SCN_MEM_EXECUTE) of the PE
// image whose first bytes are `head` and whose size is `file_size`, as
// ordered ranges of the file, clipped to it; at most kMaxX86CodeRanges, and
// only those whose section headers lie within `head`.
std::vector<X86CodeRange> X86CodeRanges(std::span<const std::uint8_t> head,
                                        std::uint64_t file_size);

}  // namespace vsk
