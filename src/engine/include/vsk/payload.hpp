// Where the payload lies in a setup file. The launcher's image holds a
// 12-byte marker: the text "VSK_SIZE" and a signed 32-bit little-endian
// offset. Behind the image follow two PayloadBlocks (a 32-bit length, then
// one archive); the second ends at the end of the file, or, on a signed
// setup, where the Authenticode certificate table begins.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vsk/sha256.hpp"
#include "vsk/stream.hpp"

namespace vsk {

inline constexpr std::int32_t kMarkerTextSize = 8;
inline constexpr std::int32_t kPayloadMarkerSize = 12;
inline constexpr std::int32_t kBlockLengthSize = 4;
inline constexpr std::int32_t kLocatorChunkSize = 16384;
// Positions are signed 32-bit, so the scans cover the first 2^31-1 bytes of
// a file and no more: a marker beyond them could not be read back, and a
// larger file without one earlier carries no payload a launcher can find.
inline constexpr std::int64_t kPayloadScanLimit = std::numeric_limits<std::int32_t>::max();
// A stored offset whose first byte is this marks a launcher without payload.
inline constexpr std::uint8_t kNoPayloadFlag = 'X';

// Behind the stored offset, a launcher that checks its payload carries a
// SHA-256 digest, which `vskarc stamp` writes in place of a placeholder;
// the launcher compares what it reads with the digest in its own memory,
// which comes from the image the system started. The placeholder says
// which digest the launcher wants:
// - kUnstampedTableDigest: the digest of the piece table that `vskarc
//   stamp` puts right in front of the first block (see
//   <vsk/piece_table.hpp>). The launcher checks the table and the first
//   block; readers of the second block check each of its pieces as they
//   read it.
// - kUnstampedDigest (older launchers): the digest of both PayloadBlocks,
//   from the first block's length field to the second block's last byte (a
//   signature's certificate table behind them is not part of it).
inline constexpr std::int32_t kPayloadDigestOffset = kPayloadMarkerSize;
inline constexpr std::int32_t kPayloadDigestSize = 32;
inline constexpr std::array<std::uint8_t, kPayloadDigestSize> kUnstampedTableDigest = {
    'V', 'S', 'K', ' ', 'p', 'i', 'e', 'c', 'e', ' ', 't', 'a', 'b', 'l', 'e', ':',
    ' ', 'n', 'o', 't', ' ', 's', 't', 'a', 'm', 'p', 'e', 'd', ' ', 'y', 'e', 't'};
inline constexpr std::array<std::uint8_t, kPayloadDigestSize> kUnstampedDigest = {
    'V', 'S', 'K', ' ', 'p', 'a', 'y', 'l', 'o', 'a', 'd', ' ', 'd', 'i', 'g', 'e',
    's', 't', ',', ' ', 'n', 'o', 't', ' ', 's', 't', 'a', 'm', 'p', 'e', 'd', '.'};
using PayloadDigest = std::span<const std::uint8_t, kPayloadDigestSize>;
// `vskarc stamp` hashes the second block's archive in pieces of this size.
inline constexpr std::int32_t kPieceSize = 1 << 20;
// The marker text, for tools and installers. The launcher never uses this
// copy: its only copy is the marker constant in its own image.
inline constexpr std::array<std::uint8_t, kMarkerTextSize> kMarkerText = {'V', 'S', 'K', '_',
                                                                          'S', 'I', 'Z', 'E'};

// The installer program the first block's archive must hold, and the name
// the launcher gives its expanded copy.
inline constexpr std::string_view kInstallerMember = "Installer\\Varnskell.exe";
inline constexpr std::string_view kInstallerFileName = "Varnskell.exe";

using MarkerText = std::span<const std::uint8_t, kMarkerTextSize>;

// Scans `path` in 16384-byte chunks that overlap by the marker's length, up
// to kPayloadScanLimit. Returns the stored offset of the first accepted copy
// of `marker_text` (greater than 0), 0 for no payload, or a negative stored
// offset unchanged. Raises EFOpenError when the file cannot be opened.
std::int32_t FindPayloadOffset(const std::string& path, MarkerText marker_text);
// The same scan over a file that is already open (the launcher reads its own
// file through the one handle it holds).
std::int32_t FindPayloadOffset(TStream& file, MarkerText marker_text);

// What the scan found: the stored offset, and where the copy of the marker
// it came from lies (its digest follows at Marker + kPayloadDigestOffset).
struct PayloadLocation {
  std::int64_t Marker = -1;  // -1 when no copy was accepted
  std::int32_t Offset = 0;   // as FindPayloadOffset returns it
};
PayloadLocation LocatePayload(TStream& file, MarkerText marker_text);

struct PayloadBlockInfo {
  std::int64_t Offset = 0;  // of the 4-byte length field
  std::int32_t Length = 0;  // archive bytes behind the length field
  bool Complete = false;    // all of them lie inside the file

  // File offset of the archive's first byte.
  std::int64_t ArchiveOffset() const { return Offset + kBlockLengthSize; }
  // File offset just behind the archive.
  std::int64_t End() const { return ArchiveOffset() + Length; }
};

// The Authenticode certificate table of a signed PE image: data directory 4
// (IMAGE_DIRECTORY_ENTRY_SECURITY) of the optional header, whose address is
// a file offset, not an RVA. Signing appends it at the end of the file.
struct CertificateTable {
  std::int64_t Offset = 0;  // file offset of the table's first byte
  std::int32_t Size = 0;

  std::int64_t End() const { return Offset + Size; }
};

// Signing tools start the certificate table on an 8-byte boundary, padding
// the file with up to 7 zero bytes first.
inline constexpr std::int32_t kMaxCertificatePadding = 7;

struct PayloadLayout {
  std::int64_t FileSize = 0;
  std::vector<std::int64_t> MarkerPositions;               // every copy of the marker text
  std::optional<std::array<std::uint8_t, 4>> StoredBytes;  // behind the first copy
  std::int32_t LocatedOffset = 0;        // what the launcher's scan finds (0 or less: no payload)
  std::vector<PayloadBlockInfo> Blocks;  // the first and the second block, as far as present
  std::optional<CertificateTable> Certificate;  // present on a signed setup
  // Where the second block must end: where the certificate table begins on a
  // signed setup, else the end of the file.
  std::int64_t PayloadEnd = 0;
  // The second block is complete and ends at PayloadEnd, or, on a signed
  // setup, at most kMaxCertificatePadding zero bytes before it.
  bool SecondBlockEndsInPlace = false;
};

// Reads the PE headers at the start of `file` and returns its certificate
// table, when the file is a PE image (PE32 or PE32+) whose security
// directory names a non-empty range behind the headers and inside the file.
// Any other content, however damaged, gives nullopt; only a failing stream
// raises.
std::optional<CertificateTable> FindCertificateTable(TStream& file);

// Every offset at which the marker text starts, scanning in bounded chunks up
// to kPayloadScanLimit.
std::vector<std::int64_t> FindMarkerPositions(TStream& file);

// Reads the layout of the setup file at `path`.
PayloadLayout InspectPayload(const std::string& path);

// The launcher's check of a setup stamped with a piece table: the table
// that ends at `payload_offset` is whole and holds together, its SHA-256 is
// `stamped`, the first block (length field and archive) has the digest the
// table gives it, and the file is long enough for the second block the
// table describes. Reads the table and the first block, never the second
// block. Any damage, however made, gives false; nothing is raised (short
// reads included), and no more than a small buffer is allocated.
bool PayloadMatchesStamp(TStream& own_file, std::int32_t payload_offset, PayloadDigest stamped);

// The SHA-256 digest of the payload whose first block starts at `offset`:
// both blocks, length fields included, read through a bounded buffer. A
// negative length counts as 0. Raises EReadError when the file ends first.
Sha256Digest DigestOfPayload(TStream& file, std::int32_t offset);

}  // namespace vsk
