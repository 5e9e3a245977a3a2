// CRC-32 as zlib, PNG and xz compute it (reflected polynomial 0xEDB88320,
// initial value and final XOR 0xFFFFFFFF): Crc32("123456789") = 0xCBF43926.
#pragma once

#include <cstdint>
#include <span>

namespace vsk {

// Continues `crc`, the CRC of the bytes before `bytes` (0 for none).
std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept;

inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes) noexcept {
  return UpdateCrc32(0, bytes);
}

}  // namespace vsk
