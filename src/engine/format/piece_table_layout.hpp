// The piece table's layout: what `vskarc stamp` writes between the launcher
// image and the first PayloadBlock, and what the launcher and the checked
// second-block reader parse. Little-endian throughout.
//
//   table                                      (starts stored offset - size)
//     0   4   piece size in bytes
//     4  32   SHA-256 of the first PayloadBlock, length field and archive
//    36   4   N: length of the second block's archive (as its length field)
//    40   4   P: piece count, N / piece size rounded up
//    44  32P  SHA-256 of each piece of the second block's archive, from its
//             first byte on (the last piece may be short)
//   trailer                                    (ends at the stored offset)
//     0   4   the table's size in bytes, trailer included: 60 + 32P
//     4   4   version (1)
//     8   8   "VSKPIECE"
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "vsk/byte_order.hpp"
#include "vsk/sha256.hpp"

namespace vsk::piece_table {

inline constexpr std::int32_t kPieceSizeAt = 0;
inline constexpr std::int32_t kFirstBlockDigestAt = 4;
inline constexpr std::int32_t kSecondLengthAt = 36;
inline constexpr std::int32_t kPieceCountAt = 40;
inline constexpr std::int32_t kHeaderSize = 44;

inline constexpr std::int32_t kTableSizeAt = 0;
inline constexpr std::int32_t kVersionAt = 4;
inline constexpr std::int32_t kMagicAt = 8;
inline constexpr std::int32_t kTrailerSize = 16;

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'S', 'K', 'P', 'I', 'E', 'C', 'E'};
inline constexpr auto kDigestSize = static_cast<std::int32_t>(kSha256Size);

// Piece sizes a reader accepts. The smallest bounds the table (and what a
// reader holds of it) to about 1 MiB for the largest second block; the
// largest bounds the one piece a reader holds at a time.
inline constexpr std::int32_t kMinPieceSize = 1 << 16;
inline constexpr std::int32_t kMaxPieceSize = 1 << 24;

constexpr std::int64_t PieceCount(std::int64_t length, std::int32_t piece_size) {
  return (length + piece_size - 1) / piece_size;
}

constexpr std::int64_t TableSize(std::int64_t piece_count) {
  return kHeaderSize + kDigestSize * piece_count + kTrailerSize;
}

inline constexpr std::int64_t kMaxTableSize = TableSize(PieceCount(0x7FFFFFFF, kMinPieceSize));

struct Trailer {
  bool Present = false;        // the magic text is there: the setup was stamped with a table
  std::int32_t TableSize = 0;  // 0 when the version or the size is one no table has
};

inline Trailer ParseTrailer(const std::uint8_t* trailer) {
  Trailer parsed;
  parsed.Present = std::memcmp(trailer + kMagicAt, kMagic.data(), kMagic.size()) == 0;
  const auto size = LoadLittleEndian<std::int32_t>(trailer + kTableSizeAt);
  const bool usable =
      parsed.Present && LoadLittleEndian<std::uint32_t>(trailer + kVersionAt) == kVersion &&
      size >= TableSize(0) && size <= kMaxTableSize && (size - TableSize(0)) % kDigestSize == 0;
  if (usable) parsed.TableSize = size;
  return parsed;
}

struct Header {
  std::int32_t PieceSize = 0;
  std::int32_t SecondLength = 0;
  std::int32_t PieceCount = 0;
};

// The header's fields when they agree with each other and with the table's
// size.
inline std::optional<Header> ParseHeader(const std::uint8_t* header, std::int32_t table_size) {
  Header parsed;
  parsed.PieceSize = LoadLittleEndian<std::int32_t>(header + kPieceSizeAt);
  parsed.SecondLength = LoadLittleEndian<std::int32_t>(header + kSecondLengthAt);
  parsed.PieceCount = LoadLittleEndian<std::int32_t>(header + kPieceCountAt);
  if (parsed.PieceSize < kMinPieceSize || parsed.PieceSize > kMaxPieceSize) return std::nullopt;
  if (parsed.SecondLength < 0) return std::nullopt;
  if (parsed.PieceCount != PieceCount(parsed.SecondLength, parsed.PieceSize)) return std::nullopt;
  if (TableSize(parsed.PieceCount) != table_size) return std::nullopt;
  return parsed;
}

}  // namespace vsk::piece_table
