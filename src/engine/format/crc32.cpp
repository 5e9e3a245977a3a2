#include "vsk/crc32.hpp"

#include <array>

#include "vsk/byte_order.hpp"

namespace vsk {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;

// Slicing by eight: table k gives the CRC of a byte followed by k zero
// bytes, so eight bytes are folded in with eight independent lookups.
//
// Filled while the program starts rather than stored in it: 8 KB less in
// every program, the installer every setup carries among them, for some
// microseconds of start-up. Nothing computes a CRC before main().
class Crc32Tables {
 public:
  Crc32Tables() noexcept {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t crc = byte;
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc >> 1) ^ ((crc & 1) != 0 ? kPolynomial : 0);
      table[0][byte] = crc;
    }
    for (std::size_t k = 1; k < table.size(); ++k) {
      for (std::uint32_t byte = 0; byte < 256; ++byte) {
        const std::uint32_t previous = table[k - 1][byte];
        table[k][byte] = (previous >> 8) ^ table[0][previous & 0xFF];
      }
    }
  }

  std::array<std::array<std::uint32_t, 256>, 8> table;
};

Crc32Tables crc32_tables;  // written once, before main()
const auto& kTables = crc32_tables.table;

}  // namespace

std::uint32_t UpdateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) noexcept {
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    const std::uint32_t low = crc ^ LoadLittleEndian<std::uint32_t>(p);
    const auto high = LoadLittleEndian<std::uint32_t>(p + 4);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  for (; left > 0; --left, ++p)
    crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
  return ~crc;
}

}  // namespace vsk
