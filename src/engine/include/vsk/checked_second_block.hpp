// Reading a setup's second PayloadBlock with every byte checked: the setup's
// piece table is checked against the digest stamped into its launcher image,
// and each piece of the second block's archive against the table, before
// any byte of the piece is handed out. A setup is read once: no pass over
// the whole payload comes first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/stream.hpp"

namespace vsk {

// The second block's archive, positions from 0, read-only. Holds one piece
// (1 MiB as `vskarc stamp` makes them) and the table's digests. A read
// loads and checks the piece it starts in (and each one it runs into), so
// a seek to any position works, and a seek back into an earlier piece reads
// and checks that piece again. Raises EPayloadDamaged when a piece does
// not match its digest or cannot be read whole.
class TCheckedSecondBlock final : public TStream {
 public:
  // `table` is the setup's piece table (ReadPieceTable). Raises
  // EPieceTableDamaged when its digest is not `stamped`, EPayloadDamaged
  // when the second block does not lie behind the first where and as long
  // as the table says. `setup` must outlive the object.
  TCheckedSecondBlock(TStream& setup, std::int32_t payload_offset, PieceTable table,
                      PayloadDigest stamped);

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void*, std::int32_t) override { return 0; }
  std::int32_t Seek(std::int32_t offset, TSeekOrigin origin) override;
  std::int32_t Size() override { return table_.SecondBlockLength; }

  const PieceTable& Table() const { return table_; }
  // File offset of the archive's first byte.
  std::int32_t ArchiveOffset() const { return archive_offset_; }

 private:
  static constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

  void LoadPiece(std::size_t index);

  TStream& setup_;
  PieceTable table_;
  std::int32_t archive_offset_ = 0;
  std::int32_t position_ = 0;
  std::vector<std::uint8_t> piece_;  // the piece in hand, checked
  std::size_t piece_index_ = kNoPiece;
};

// The second block's archive of the setup in `setup`, for an installer: finds
// the marker and the stored offset (as the launcher does), reads the digest
// behind them from the file's launcher image, and returns a
// TCheckedSecondBlock over the piece table checked against it.
// A setup without a piece table (its launcher predates them, or it was
// stamped onto one that takes a digest of the whole payload, or none)
// gives an unchecked TStreamWindow over the archive instead.
// Returns nullptr when the setup carries no payload. Raises
// EPieceTableDamaged or EPayloadDamaged as above, and EPayloadDamaged when
// the second block runs past the end of the file. `setup` must outlive the
// stream.
std::unique_ptr<TStream> OpenCheckedSecondBlock(TStream& setup);

}  // namespace vsk
