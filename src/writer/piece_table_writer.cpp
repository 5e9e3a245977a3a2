/*
 * Hashes the first block whole, and cuts the second archive into pieces of piece_size_ bytes that
 * are each hashed on their own, however the input spans are sized. Finish closes a partial last
 * piece and lays out the table: a header with piece size, first-block digest, second length and
 * piece count, then the piece digests in order, then a trailer with table size, version and magic.
 */
#include "vsk/piece_table_writer.hpp"

#include <algorithm>
#include <stdexcept>

#include "format/piece_table_layout.hpp"
#include "vsk/byte_order.hpp"

namespace vsk {

PieceTableWriter::PieceTableWriter(std::int32_t piece_size) : piece_size_(piece_size) {
  if (piece_size < piece_table::kMinPieceSize || piece_size > piece_table::kMaxPieceSize) {
    throw std::invalid_argument("piece size out of range");
  }
}

void PieceTableWriter::AddFirstBlock(std::span<const std::uint8_t> bytes) {
  first_block_.Update(bytes);
}

void PieceTableWriter::AddSecondArchive(std::span<const std::uint8_t> bytes) {
  second_length_ += static_cast<std::int64_t>(bytes.size());
  while (!bytes.empty()) {
    const std::size_t take =
        std::min(bytes.size(), static_cast<std::size_t>(piece_size_ - piece_filled_));
    piece_.Update(bytes.first(take));
    piece_filled_ += static_cast<std::int32_t>(take);
    bytes = bytes.subspan(take);
    if (piece_filled_ == piece_size_) FinishPiece();
  }
}

void PieceTableWriter::FinishPiece() {
  piece_digests_.push_back(piece_.Finish());
  piece_ = Sha256();
  piece_filled_ = 0;
}

std::int32_t PieceTableWriter::TableSize(std::int32_t length, std::int32_t piece_size) {
  return static_cast<std::int32_t>(
      piece_table::TableSize(piece_table::PieceCount(length, piece_size)));
}

std::vector<std::uint8_t> PieceTableWriter::Finish() {
  using namespace piece_table;
  // A partial last piece counts as a piece; an empty second archive gives no digests.
  if (piece_filled_ > 0) FinishPiece();
  const auto count = static_cast<std::int32_t>(piece_digests_.size());
  const auto size = static_cast<std::int32_t>(piece_table::TableSize(count));
  std::vector<std::uint8_t> table(static_cast<std::size_t>(size));
  std::uint8_t* at = table.data();
  StoreLittleEndian(at + kPieceSizeAt, piece_size_);
  const Sha256Digest first = first_block_.Finish();
  std::copy(first.begin(), first.end(), at + kFirstBlockDigestAt);
  StoreLittleEndian(at + kSecondLengthAt, static_cast<std::int32_t>(second_length_));
  StoreLittleEndian(at + kPieceCountAt, count);
  at += kHeaderSize;
  for (const Sha256Digest& digest : piece_digests_)
    at = std::copy(digest.begin(), digest.end(), at);
  // `at` now points past the last digest, so the trailer's offsets count from there.
  StoreLittleEndian(at + kTableSizeAt, size);
  StoreLittleEndian(at + kVersionAt, kVersion);
  std::copy(kMagic.begin(), kMagic.end(), at + kMagicAt);
  return table;
}

}  // namespace vsk
