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
bool ReadAt(TStream& file, std::int64_t at, std::uint8_t* buffer, std::int32_t count) {
  file.SetPosition(static_cast<std::int32_t>(at));
  for (std::int32_t got = 0; got < count;) {
    const std::int32_t n = file.Read(buffer + got, count - got);
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// Hashes `count` bytes from `at` on; false when the file ends first.
bool HashAt(TStream& file, std::int64_t at, std::int64_t count, Sha256& hash) {
  const auto buffer = std::make_unique<std::uint8_t[]>(kHashChunk);
  for (; count > 0;) {
    const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(count, kHashChunk));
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

bool PayloadMatchesStamp(TStream& own_file, std::int32_t payload_offset, PayloadDigest stamped) {
  using namespace piece_table;
  const std::int64_t file_size = own_file.Size();
  if (payload_offset < kTrailerSize || payload_offset > file_size - kBlockLengthSize) return false;

  std::uint8_t trailer[kTrailerSize];
  if (!ReadAt(own_file, payload_offset - kTrailerSize, trailer, kTrailerSize)) return false;
  const std::int32_t table_size = ParseTrailer(trailer).TableSize;
  if (table_size == 0 || table_size > payload_offset) return false;
  const std::int64_t table_at = payload_offset - table_size;

  // The header is parsed from the very bytes that are hashed.
  std::uint8_t header[kHeaderSize];
  if (!ReadAt(own_file, table_at, header, kHeaderSize)) return false;
  const std::optional<Header> fields = ParseHeader(header, table_size);
  if (!fields) return false;
  Sha256 table;
  table.Update(header);
  if (!HashAt(own_file, table_at + kHeaderSize, table_size - kHeaderSize, table)) return false;
  if (!SameDigest(table.Finish(), stamped)) return false;

  std::uint8_t length_field[kBlockLengthSize];
  if (!ReadAt(own_file, payload_offset, length_field, kBlockLengthSize)) return false;
  const auto first_length = LoadLittleEndian<std::int32_t>(length_field);
  const std::int64_t first_end = std::int64_t{payload_offset} + kBlockLengthSize + first_length;
  if (first_length < 0 || first_end + kBlockLengthSize + fields->SecondLength > file_size) {
    return false;
  }
  Sha256 first_block;
  first_block.Update(length_field);
  if (!HashAt(own_file, payload_offset + kBlockLengthSize, first_length, first_block)) return false;
  return SameDigest(first_block.Finish(), PayloadDigest(header + kFirstBlockDigestAt, kDigestSize));
}

}  // namespace vsk
