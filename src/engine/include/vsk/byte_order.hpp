// Byte order of the formats' fields: archive and entry headers, payload
// lengths and offsets, PE headers are little-endian; the LH5 and LZH1 bit
// streams are read most significant bit first. The one place that packs and
// unpacks them.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vsk {

// The little-endian integer of sizeof(T) bytes at `bytes`.
template <typename T>
requires std::is_integral_v<T>
constexpr T LoadLittleEndian(const std::uint8_t* bytes) noexcept {
  using U = std::make_unsigned_t<T>;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= std::uint64_t{bytes[i]} << (8 * i);
  return static_cast<T>(static_cast<U>(value));
}

// Writes `value` as sizeof(T) little-endian bytes at `bytes`.
template <typename T>
requires std::is_integral_v<T>
constexpr void StoreLittleEndian(std::uint8_t* bytes, T value) noexcept {
  const auto v = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Eight bytes as a big-endian number: the first byte lands in bits 63-56.
inline std::uint64_t LoadBigEndian64(const std::uint8_t* bytes) noexcept {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

}  // namespace vsk
