// The piece table of a setup: written by `vskarc stamp` in front of the
// first PayloadBlock, so that it ends exactly at the stored offset. It holds
// the SHA-256 of the first block and of each piece of the second block's
// archive; the launcher's image carries the SHA-256 of the table itself.
// The launcher checks the table and the first block (PayloadMatchesStamp in
// <vsk/payload.hpp>); readers of the second block check each piece as they
// read it (<vsk/checked_second_block.hpp>). docs/format.md gives the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vsk/sha256.hpp"
#include "vsk/stream.hpp"

namespace vsk {

struct PieceTable {
  std::int32_t Offset = 0;  // file offset of its first byte
  std::int32_t Size = 0;    // its bytes, up to the stored offset
  std::int32_t PieceSize = 0;
  Sha256Digest FirstBlockDigest{};     // of the first block's length field and archive
  std::int32_t SecondBlockLength = 0;  // bytes of the second block's archive
  // Piece k is the archive's bytes from k * PieceSize on; the last may be
  // short.
  std::vector<Sha256Digest> PieceDigests;
  Sha256Digest Digest{};  // of the whole table: what the launcher is stamped with

  std::int32_t PieceLength(std::size_t index) const;
};

// Reads the piece table that ends at `payload_offset` in `setup`. nullopt
// when there is none: the bytes in front of the offset do not end with the
// table's trailer (an older launcher's setup, or one stamped without a
// table). Raises EPieceTableDamaged when the trailer is there but the table
// is cut short, does not hold together or has a version this reader does
// not know. Holds at most about 1 MiB, whatever the file says.
std::optional<PieceTable> ReadPieceTable(TStream& setup, std::int32_t payload_offset);

}  // namespace vsk
