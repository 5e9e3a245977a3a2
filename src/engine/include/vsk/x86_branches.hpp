// Branch-target conversion for x86 machine code, applied to executable
// members before LZMA compression and undone after decompression.
//
// A CALL (E8) or JMP (E9) with a 32-bit displacement names its target
// relative to the next instruction, so calls to one function from many
// places carry many different displacements. Rewriting each displacement
// as the target's offset within the member makes those calls repeat byte
// for byte, which the compressor then finds.
//
// Only displacements within +-16 MiB are rewritten: their top byte is 00
// or FF, and the rewritten value keeps that property, since it is the sum
// taken modulo 2^25 and stored sign-extended from bit 24. The four bytes
// after any E8 or E9 are passed over, converted or not, so no decision
// depends on bytes a conversion changed: the decoding side finds the same
// opcodes, sees the same set of candidates and makes the same decisions as
// the encoding side, whatever the bytes (the conversion is a bijection on
// any input, code or not).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vsk {

enum class X86Direction { kEncode, kDecode };

// Converts one member's bytes, which arrive in consecutive pieces.
class X86BranchConverter {
 public:
  explicit X86BranchConverter(X86Direction direction) : direction_(direction) {}

  // Converts `bytes` in place: the next piece of the member, which starts
  // with whatever the previous call left unconverted. Returns how many
  // bytes at the front are final. The rest (at most 4: an opcode whose
  // displacement may continue in the next piece) must be passed again at
  // the front of the next call. With `last` the member ends here and every
  // byte is final.
  std::size_t Convert(std::span<std::uint8_t> bytes, bool last);

 private:
  X86Direction direction_;
  std::uint32_t offset_ = 0;  // member offset of the next byte to convert
};

// True when `head`, the first bytes of a file, look like a PE image for
// 32- or 64-bit x86: an MZ header whose e_lfanew points within `head` to a
// "PE\0\0" signature with machine 0x14C or 0x8664.
bool LooksLikeX86Executable(std::span<const std::uint8_t> head);

// How many bytes of a file LooksLikeX86Executable wants to see.
inline constexpr std::size_t kExecutableProbeSize = 4096;

}  // namespace vsk
