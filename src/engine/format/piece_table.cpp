#include "vsk/piece_table.hpp"

#include <algorithm>

#include "piece_table_layout.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/payload.hpp"

namespace vsk {

namespace {

// Reads exactly `count` bytes at `at`; false when the stream ends first.
bool ReadAllAt(TStream& stream, std::int64_t at, std::uint8_t* buffer, std::int32_t count) {
  stream.SetPosition(static_cast<std::int32_t>(at));
  for (std::int32_t got = 0; got < count;) {
    const std::int32_t n = stream.Read(buffer + got, count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

}  // namespace

std::int32_t PieceTable::PieceLength(std::size_t index) const {
  const std::int64_t start = static_cast<std::int64_t>(index) * PieceSize;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(SecondBlockLength - start, 0, PieceSize));
}

std::optional<PieceTable> ReadPieceTable(TStream& setup, std::int32_t payload_offset) {
  using namespace piece_table;
  std::uint8_t trailer_bytes[kTrailerSize];
  if (payload_offset < kTrailerSize ||
      !ReadAllAt(setup, payload_offset - kTrailerSize, trailer_bytes, kTrailerSize)) {
    return std::nullopt;
  }
  const Trailer trailer = ParseTrailer(trailer_bytes);
  if (!trailer.Present) return std::nullopt;
  if (trailer.TableSize == 0 || trailer.TableSize > payload_offset) Raise(EPieceTableDamaged());

  PieceTable table;
  table.Size = trailer.TableSize;
  table.Offset = payload_offset - table.Size;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(table.Size));
  if (!ReadAllAt(setup, table.Offset, bytes.data(), table.Size)) Raise(EPieceTableDamaged());
  // Parsed from the bytes read, which need not be the trailer read first.
  const Trailer read_trailer = ParseTrailer(bytes.data() + table.Size - kTrailerSize);
  const std::optional<Header> header = ParseHeader(bytes.data(), table.Size);
  if (read_trailer.TableSize != table.Size || !header) Raise(EPieceTableDamaged());

  table.PieceSize = header->PieceSize;
  table.SecondBlockLength = header->SecondLength;
  std::copy_n(bytes.begin() + kFirstBlockDigestAt, kDigestSize, table.FirstBlockDigest.begin());
  table.PieceDigests.resize(static_cast<std::size_t>(header->PieceCount));
  const std::uint8_t* digest = bytes.data() + kHeaderSize;
  for (Sha256Digest& piece : table.PieceDigests) {
    std::copy_n(digest, kDigestSize, piece.begin());
    digest += kDigestSize;
  }
  Sha256 whole;
  whole.Update(bytes);
  table.Digest = whole.Finish();
  return table;
}

}  // namespace vsk
