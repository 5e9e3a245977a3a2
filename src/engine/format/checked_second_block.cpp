#include "vsk/checked_second_block.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "piece_table_layout.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/stream_window.hpp"

namespace vsk {

namespace {

// Reads exactly `count` bytes at `at`; false when the stream ends first.
bool ReadAllAt(TStream& stream, std::int64_t at, void* buffer, std::int32_t count) {
  stream.SetPosition(static_cast<std::int32_t>(at));
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::int32_t got = 0; got < count;) {
    const std::int32_t n = stream.Read(bytes + got, count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

std::optional<std::int32_t> ReadLengthField(TStream& stream, std::int64_t at) {
  std::uint8_t field[kBlockLengthSize];
  if (at < 0 || !ReadAllAt(stream, at, field, kBlockLengthSize)) return std::nullopt;
  return LoadLittleEndian<std::int32_t>(field);
}

// Where the second block lies behind the first at `payload_offset`, as the
// length fields say.
struct SecondBlock {
  std::int32_t ArchiveOffset = 0;
  std::int32_t Length = 0;
};

// Raises EPayloadDamaged when either block's length field is missing or
// negative, or the second block runs past the end of the file.
SecondBlock LocateSecondBlock(TStream& setup, std::int32_t payload_offset) {
  const std::int64_t file_size = setup.Size();
  const auto first_length = ReadLengthField(setup, payload_offset);
  if (!first_length || *first_length < 0) Raise(EPayloadDamaged());
  const std::int64_t second_at = std::int64_t{payload_offset} + kBlockLengthSize + *first_length;
  const auto second_length = ReadLengthField(setup, second_at);
  if (!second_length || *second_length < 0) Raise(EPayloadDamaged());
  const std::int64_t archive_at = second_at + kBlockLengthSize;
  if (archive_at + *second_length > file_size) Raise(EPayloadDamaged());
  return {static_cast<std::int32_t>(archive_at), *second_length};
}

}  // namespace

TCheckedSecondBlock::TCheckedSecondBlock(TStream& setup, std::int32_t payload_offset,
                                         PieceTable table, PayloadDigest stamped)
    : setup_(setup), table_(std::move(table)) {
  const bool holds_together =
      table_.PieceSize >= piece_table::kMinPieceSize &&
      table_.PieceSize <= piece_table::kMaxPieceSize && table_.SecondBlockLength >= 0 &&
      static_cast<std::int64_t>(table_.PieceDigests.size()) ==
          piece_table::PieceCount(table_.SecondBlockLength, table_.PieceSize);
  if (!holds_together || !std::equal(table_.Digest.begin(), table_.Digest.end(), stamped.begin())) {
    Raise(EPieceTableDamaged());
  }
  const SecondBlock block = LocateSecondBlock(setup_, payload_offset);
  // Not a piece: the length field is checked against the table here.
  if (block.Length != table_.SecondBlockLength) Raise(EPayloadDamaged());
  archive_offset_ = block.ArchiveOffset;
}

void TCheckedSecondBlock::LoadPiece(std::size_t index) {
  piece_index_ = kNoPiece;
  const std::int32_t length = table_.PieceLength(index);
  piece_.resize(static_cast<std::size_t>(length));
  const std::int64_t at = archive_offset_ + static_cast<std::int64_t>(index) * table_.PieceSize;
  if (!ReadAllAt(setup_, at, piece_.data(), length)) Raise(EPayloadDamaged());
  Sha256 hash;
  hash.Update(piece_);
  if (hash.Finish() != table_.PieceDigests[index]) Raise(EPayloadDamaged());
  piece_index_ = index;
}

std::int32_t TCheckedSecondBlock::Read(void* buffer, std::int32_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int32_t done = 0;
  while (done < count && position_ < table_.SecondBlockLength) {
    const auto index = static_cast<std::size_t>(position_ / table_.PieceSize);
    if (index != piece_index_) LoadPiece(index);
    const std::int32_t within = position_ % table_.PieceSize;
    const std::int32_t n =
        std::min(count - done, static_cast<std::int32_t>(piece_.size()) - within);
    std::memcpy(out + done, piece_.data() + within, static_cast<std::size_t>(n));
    done += n;
    position_ += n;
  }
  return done;
}

std::int32_t TCheckedSecondBlock::Seek(std::int32_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = position_;
  if (origin == TSeekOrigin::soEnd) base = table_.SecondBlockLength;
  position_ = ClampSeekTarget(base, offset);
  return position_;
}

std::unique_ptr<TStream> OpenCheckedSecondBlock(TStream& setup) {
  const PayloadLocation location = LocatePayload(setup, kMarkerText);
  if (location.Offset <= 0) return nullptr;
  std::optional<PieceTable> table = ReadPieceTable(setup, location.Offset);
  if (!table) {
    const SecondBlock block = LocateSecondBlock(setup, location.Offset);
    return std::make_unique<TStreamWindow>(setup, block.ArchiveOffset, block.Length);
  }
  std::array<std::uint8_t, kPayloadDigestSize> stamped{};
  if (!ReadAllAt(setup, location.Marker + kPayloadDigestOffset, stamped.data(),
                 kPayloadDigestSize)) {
    Raise(EPieceTableDamaged());
  }
  return std::make_unique<TCheckedSecondBlock>(setup, location.Offset, std::move(*table), stamped);
}

}  // namespace vsk
