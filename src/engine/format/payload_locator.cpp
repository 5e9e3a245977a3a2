#include "vsk/payload.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "payload_scan.hpp"
#include "vsk/byte_order.hpp"

namespace vsk {

namespace {

enum class Verdict { kPassOver, kAccept, kNoPayload };

struct StoredOffset {
  Verdict verdict;
  std::int32_t value;
};

// Judges the four bytes behind a marker found at file offset `marker_at`.
StoredOffset ReadStoredOffset(TStream& file, std::int64_t marker_at, std::int32_t file_size) {
  // A marker too close to the end (of the file or of the scanned range) to
  // carry an offset is not accepted.
  if (marker_at + kPayloadMarkerSize > kPayloadScanLimit) return {Verdict::kNoPayload, 0};
  std::uint8_t bytes[4] = {};
  file.SetPosition(static_cast<std::int32_t>(marker_at + kMarkerTextSize));
  if (file.Read(bytes, 4) != 4) return {Verdict::kNoPayload, 0};
  if (bytes[0] == kNoPayloadFlag) return {Verdict::kNoPayload, 0};
  const auto value = LoadLittleEndian<std::int32_t>(bytes);
  if (value >= file_size) return {Verdict::kNoPayload, 0};
  if (value == 0) return {Verdict::kPassOver, 0};
  return {Verdict::kAccept, value};
}

}  // namespace

const std::uint8_t* FindMarkerText(const std::uint8_t* begin, const std::uint8_t* end,
                                   MarkerText text) {
  // memchr skips to each candidate first byte: a scan of a large file
  // costs little more than reading it.
  for (const std::uint8_t* at = begin; end - at >= kMarkerTextSize; ++at) {
    const auto room = static_cast<std::size_t>(end - at - kMarkerTextSize + 1);
    at = static_cast<const std::uint8_t*>(std::memchr(at, text[0], room));
    if (at == nullptr) return end;
    if (std::memcmp(at, text.data(), text.size()) == 0) return at;
  }
  return end;
}

std::int32_t ReadScanChunk(TStream& file, std::int64_t base, std::uint8_t* chunk,
                           std::int32_t size) {
  const auto wanted = std::min<std::int64_t>(size, kPayloadScanLimit - base);
  file.SetPosition(static_cast<std::int32_t>(base));
  return file.Read(chunk, static_cast<std::int32_t>(wanted));
}

std::int32_t FindPayloadOffset(TStream& file, MarkerText marker_text) {
  return LocatePayload(file, marker_text).Offset;
}

PayloadLocation LocatePayload(TStream& file, MarkerText marker_text) {
  const std::int32_t file_size = file.Size();
  auto chunk = std::make_unique<std::uint8_t[]>(kLocatorChunkSize);
  std::int64_t base = 0;
  std::int32_t count = ReadScanChunk(file, base, chunk.get(), kLocatorChunkSize);
  while (count > kMarkerTextSize) {
    const std::uint8_t* begin = chunk.get();
    const std::uint8_t* end = begin + count;
    const std::uint8_t* found = FindMarkerText(begin, end, marker_text);
    if (found != end) {
      const std::int64_t marker = base + (found - begin);
      const StoredOffset stored = ReadStoredOffset(file, marker, file_size);
      if (stored.verdict == Verdict::kNoPayload) return {};
      if (stored.verdict == Verdict::kAccept) return {marker, stored.value};
    }
    // Overlap by the marker's length so a marker across the border is whole
    // in the next chunk.
    base += count - kMarkerTextSize;
    count = ReadScanChunk(file, base, chunk.get(), kLocatorChunkSize);
  }
  return {};
}

}  // namespace vsk
