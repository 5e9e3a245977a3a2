// Making a setup's piece table (<vsk/piece_table.hpp>) from the blocks'
// bytes as they pass: `vskarc stamp` feeds it the first block and the
// second block's archive while it writes them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vsk/payload.hpp"
#include "vsk/sha256.hpp"

namespace vsk {

class PieceTableWriter {
 public:
  // `piece_size` must lie between 64 KiB and 16 MiB, what readers accept.
  explicit PieceTableWriter(std::int32_t piece_size = kPieceSize);

  // The first block's bytes, its length field first.
  void AddFirstBlock(std::span<const std::uint8_t> bytes);
  // The second block's archive bytes (without its length field), in order.
  void AddSecondArchive(std::span<const std::uint8_t> bytes);
  // The table for what was given. The object is spent afterwards.
  std::vector<std::uint8_t> Finish();

  // The size of the table for a second archive of `length` bytes: the gap
  // to leave in front of the first block.
  static std::int32_t TableSize(std::int32_t length, std::int32_t piece_size = kPieceSize);

 private:
  void FinishPiece();

  std::int32_t piece_size_;
  Sha256 first_block_;
  Sha256 piece_;
  std::int32_t piece_filled_ = 0;
  std::int64_t second_length_ = 0;
  std::vector<Sha256Digest> piece_digests_;
};

}  // namespace vsk
