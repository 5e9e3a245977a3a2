// Inspecting a setup: every copy of the marker, the stored offset, the
// blocks behind it and where the second must end. Kept apart from the locator so that the launcher,
// which links only the locator, carries no copy of the marker text but its own.
#include <algorithm>
#include <memory>

#include "payload_scan.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/payload.hpp"

namespace vsk {

namespace {

constexpr std::int32_t kScanChunk = 1 << 16;
constexpr auto kMarkerSize = static_cast<std::int32_t>(kMarkerText.size());

std::optional<std::int32_t> ReadInt32At(TStream& file, std::int64_t at) {
  if (at < 0 || at > file.Size() - 4) return std::nullopt;
  std::uint8_t b[4];
  file.SetPosition(static_cast<std::int32_t>(at));
  if (file.Read(b, 4) != 4) return std::nullopt;
  return LoadLittleEndian<std::int32_t>(b);
}

// True when the `count` bytes at `at` are all zero.
bool AllZeroAt(TStream& file, std::int64_t at, std::int32_t count) {
  std::array<std::uint8_t, kMaxCertificatePadding> bytes{};
  if (count > static_cast<std::int32_t>(bytes.size())) return false;
  file.SetPosition(static_cast<std::int32_t>(at));
  if (file.Read(bytes.data(), count) != count) return false;
  return std::all_of(bytes.begin(), bytes.begin() + count, [](std::uint8_t b) { return b == 0; });
}

// Whether the second block ends at the payload's end, allowing the zero
// padding a signing tool puts before the certificate table.
bool SecondBlockEndsInPlace(TStream& file, const PayloadLayout& layout) {
  if (layout.Blocks.size() < 2 || !layout.Blocks[1].Complete) return false;
  const std::int64_t gap = layout.PayloadEnd - layout.Blocks[1].End();
  if (gap == 0) return true;
  return layout.Certificate && gap > 0 && gap <= kMaxCertificatePadding &&
         AllZeroAt(file, layout.Blocks[1].End(), static_cast<std::int32_t>(gap));
}

}  // namespace

std::vector<std::int64_t> FindMarkerPositions(TStream& file) {
  std::vector<std::int64_t> found;
  auto chunk = std::make_unique<std::uint8_t[]>(kScanChunk);
  std::int64_t base = 0;
  std::int32_t count = ReadScanChunk(file, base, chunk.get(), kScanChunk);
  while (count >= kMarkerSize) {
    const std::uint8_t* begin = chunk.get();
    const std::uint8_t* end = begin + count;
    for (const std::uint8_t* at = begin; (at = FindMarkerText(at, end, kMarkerText)) != end; ++at) {
      const std::int64_t position = base + (at - begin);
      // Chunks overlap by the marker's length less one: a copy is seen once.
      if (found.empty() || found.back() < position) found.push_back(position);
    }
    if (count < kScanChunk) break;
    base += count - (kMarkerSize - 1);
    count = ReadScanChunk(file, base, chunk.get(), kScanChunk);
  }
  return found;
}

PayloadLayout InspectPayload(const std::string& path) {
  PayloadLayout layout;
  TFileStream file(path, TFileMode::OpenReadShared);
  layout.FileSize = file.Size();
  layout.MarkerPositions = FindMarkerPositions(file);
  // The launcher's own scan, for what it would find; without any copy of
  // the marker text it finds nothing, and a second pass is saved.
  if (!layout.MarkerPositions.empty()) {
    layout.LocatedOffset = FindPayloadOffset(path, kMarkerText);
    const std::int64_t behind = layout.MarkerPositions.front() + kMarkerSize;
    if (behind + 4 <= layout.FileSize) {
      std::array<std::uint8_t, 4> bytes{};
      file.SetPosition(static_cast<std::int32_t>(behind));
      file.Read(bytes.data(), 4);
      layout.StoredBytes = bytes;
    }
  }
  std::int64_t at = layout.LocatedOffset;
  while (layout.LocatedOffset > 0 && layout.Blocks.size() < 2) {
    const auto length = ReadInt32At(file, at);
    if (!length) break;
    PayloadBlockInfo block{at, *length, *length >= 0 && at + 4 + *length <= layout.FileSize};
    layout.Blocks.push_back(block);
    if (!block.Complete) break;
    at += 4 + static_cast<std::int64_t>(*length);
  }
  layout.Certificate = FindCertificateTable(file);
  layout.PayloadEnd = layout.Certificate ? layout.Certificate->Offset : layout.FileSize;
  layout.SecondBlockEndsInPlace = SecondBlockEndsInPlace(file, layout);
  return layout;
}

}  // namespace vsk
