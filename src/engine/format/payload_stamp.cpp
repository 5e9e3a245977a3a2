// The launcher's check of its payload against the digest in its image, for
// a setup stamped with a piece table: the table and the first block, which
// is all the launcher uses. Setup.exe links this, so it raises nothing and
// holds nothing but one small buffer.
#include <algorithm>
#include <memory>

#include "piece_table_layout.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/payload.hpp"

namespace vsk {

namespace {

constexpr std::int32_t kHashChunk = 16384;

// Reads exactly `count` bytes at `at`; false when the file ends first.
bool ReadAt(TStream& file, std::int32_t at, std::uint8_t* buffer, std::int32_t count) {
  file.SetPosition(at);
  for (std::int32_t got = 0; got < count;) {
    const std::int32_t n = file.Read(buffer + got, count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// Hashes `count` bytes from `at` on; false when the file ends first. The
// caller has checked that they lie inside the file.
bool HashAt(TStream& file, std::int32_t at, std::int32_t count, Sha256& hash) {
  const auto buffer = std::make_unique<std::uint8_t[]>(kHashChunk);
  while (count > 0) {
    const std::int32_t piece = std::min(count, kHashChunk);
    if (!ReadAt(file, at, buffer.get(), piece)) return false;
    hash.Update({buffer.get(), static_cast<std::size_t>(piece)});
    at += piece;
    count -= piece;
  }
  return true;
}

bool SameDigest(const Sha256Digest& digest, PayloadDigest expected) {
  return std::equal(digest.begin(), digest.end(), expected.begin());
}

}  // namespace

// Positions stay 32-bit: every one is checked to lie inside the file, whose
// size is a 32-bit value, before it is formed.
bool PayloadMatchesStamp(TStream& own_file, std::int32_t payload_offset, PayloadDigest stamped) {
  using namespace piece_table;
  const std::int32_t file_size = own_file.Size();
  if (payload_offset < kTrailerSize || payload_offset > file_size - kBlockLengthSize) return false;

  std::uint8_t trailer[kTrailerSize];
  if (!ReadAt(own_file, payload_offset - kTrailerSize, trailer, kTrailerSize)) return false;
  const std::int32_t table_size = ParseTrailer(trailer).TableSize;
  if (table_size == 0 || table_size > payload_offset) return false;
  const std::int32_t table_at = payload_offset - table_size;

  // The header is parsed from the very bytes that are hashed.
  std::uint8_t header[kHeaderSize];
  if (!ReadAt(own_file, table_at, header, kHeaderSize)) return false;
  const std::optional<Header> fields = ParseHeader(header, table_size);
  if (!fields) return false;
  Sha256 table;
  table.Update(header);
  if (!HashAt(own_file, table_at + kHeaderSize, table_size - kHeaderSize, table)) return false;
  if (!SameDigest(table.Finish(), stamped)) return false;

  // Both blocks must fit behind the offset: the first one's archive and the
  // second one's length field and archive.
  std::uint8_t length_field[kBlockLengthSize];
  if (!ReadAt(own_file, payload_offset, length_field, kBlockLengthSize)) return false;
  const auto first_length = LoadLittleEndian<std::int32_t>(length_field);
  const std::int32_t room = file_size - payload_offset - 2 * kBlockLengthSize;
  if (first_length < 0 || fields->SecondLength > room ||
      first_length > room - fields->SecondLength) {
    return false;
  }
  Sha256 first_block;
  first_block.Update(length_field);
  if (!HashAt(own_file, payload_offset + kBlockLengthSize, first_length, first_block)) return false;
  return SameDigest(first_block.Finish(), PayloadDigest(header + kFirstBlockDigestAt, kDigestSize));
}

}  // namespace vsk
