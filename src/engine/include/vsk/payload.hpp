// Where the payload lies in a setup file. The launcher's image holds a
// 12-byte marker: the text "VSK_SIZE" and a signed 32-bit little-endian
// offset. Behind the image follow two PayloadBlocks (a 32-bit length, then
// one archive); the second ends at the end of the file, or, on a signed
// setup, where the Authenticode certificate table begins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vsk/stream.hpp"

namespace vsk {

inline constexpr std::int32_t kMarkerTextSize = 8;
inline constexpr std::int32_t kPayloadMarkerSize = 12;
inline constexpr std::int32_t kStoredOffsetSize = kPayloadMarkerSize - kMarkerTextSize;
inline constexpr std::int32_t kBlockLengthSize = 4;
inline constexpr std::int32_t kLocatorChunkSize = 16384;
// A stored offset whose first byte is this marks a launcher without payload.
inline constexpr std::uint8_t kNoPayloadFlag = 'X';
// The marker text, for tools and installers. The launcher never uses this
// copy: its only copy is the marker constant in its own image.
inline constexpr std::array<std::uint8_t, kMarkerTextSize> kMarkerText = {'V', 'S', 'K', '_',
                                                                          'S', 'I', 'Z', 'E'};

// The installer program the first block's archive must hold, and the name
// the launcher gives its expanded copy.
inline constexpr std::string_view kInstallerMember = "Installer\\Varnskell.exe";
inline constexpr std::string_view kInstallerFileName = "Varnskell.exe";

using MarkerText = std::span<const std::uint8_t, kMarkerTextSize>;

// Scans `path` in 16384-byte chunks that overlap by the marker's length.
// Returns the stored offset of the first accepted copy of `marker_text`
// (greater than 0), 0 for no payload, or a negative stored offset unchanged.
// Raises EFOpenError when the file cannot be opened.
std::int32_t FindPayloadOffset(const std::string& path, MarkerText marker_text);

struct PayloadBlockInfo {
  std::int64_t offset = 0;  // of the 4-byte length field
  std::int32_t length = 0;  // archive bytes behind the length field
  bool complete = false;    // all of them lie inside the file

  // File offset of the archive's first byte.
  std::int64_t ArchiveOffset() const { return offset + kBlockLengthSize; }
  // File offset just behind the archive.
  std::int64_t End() const { return ArchiveOffset() + length; }
};

struct PayloadLayout {
  std::int64_t file_size = 0;
  std::vector<std::int64_t> marker_positions;               // every copy of the marker text
  std::optional<std::array<std::uint8_t, 4>> stored_bytes;  // behind the first copy
  std::int32_t located_offset = 0;       // what the launcher's scan finds (0 or less: no payload)
  std::vector<PayloadBlockInfo> blocks;  // the first and the second block, as far as present
};

// Every offset at which the marker text starts, scanning in bounded chunks.
std::vector<std::int64_t> FindMarkerPositions(TStream& file);

// Reads the layout of the setup file at `path`.
PayloadLayout InspectPayload(const std::string& path);

}  // namespace vsk
