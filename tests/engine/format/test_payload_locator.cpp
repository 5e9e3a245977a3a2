// FindPayloadOffset over files: chunking, overlap, the "X" flag and the
// acceptance rules for the stored offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive_builder.hpp"
#include "sparse_file.hpp"
#include "test_streams.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/payload.hpp"

namespace vsk::test {
namespace {

// The eight bytes FindPayloadOffset is given to look for; in these files the stored offset follows
// them as four bytes, lowest first.
const Bytes kMarkerText = ToBytes("VSK_SIZE");

// Writes the marker text at `at` followed by the four bytes of `stored`.
void PutMarker(Bytes& file, std::size_t at, std::int32_t stored) {
  // Needs 12 bytes from `at`: eight for the text and four for the offset.
  std::memcpy(file.data() + at, kMarkerText.data(), 8);
  // Shifting the unsigned value writes a negative offset as its two's-complement bytes, so -5
  // becomes FB FF FF FF.
  const auto value = static_cast<std::uint32_t>(stored);
  for (int i = 0; i < 4; ++i)
    file[at + 8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The text followed by 'X' where the offset would be; the "X then a valid copy later" case shows
// the scan then returns 0 without reaching a later valid copy.
void PutNoPayloadMarker(Bytes& file, std::size_t at) {
  std::memcpy(file.data() + at, kMarkerText.data(), 8);
  file[at + 8] = 'X';
}

MarkerText Marker() {
  return MarkerText(kMarkerText.data(), kMarkerText.size());
}

// Each call writes a fresh temporary file, so a scan sees exactly the bytes of its own case.
std::int32_t Scan(const Bytes& file) {
  TempDir dir;
  return FindPayloadOffset(dir.Write("setup.exe", file), Marker());
}

TEST(FindPayloadOffset, Cases) {
  // Three whole chunks and 100 bytes more, so there is a short last chunk and markers can sit
  // across chunk borders.
  const std::size_t size = 3 * kLocatorChunkSize + 100;
  const struct {
    const char* name;
    std::function<void(Bytes&)> make;
    // 0 means no offset was accepted: a stored offset equal to the file size is refused, one byte
    // less is taken, and a negative one comes back as stored.
    std::int32_t expected;
  } cases[] = {
      {"no marker", [](Bytes&) {}, 0},
      {"marker in the image", [](Bytes& f) { PutMarker(f, 1000, 20000); }, 20000},
      {"marker straddling the first two chunks",
       [](Bytes& f) { PutMarker(f, kLocatorChunkSize - 4, 40000); }, 40000},
      {"marker in the last chunk", [&](Bytes& f) { PutMarker(f, size - 20, 7); }, 7},
      {"X then a valid copy later",
       [](Bytes& f) {
         PutNoPayloadMarker(f, 100);
         PutMarker(f, 2 * kLocatorChunkSize, 9);
       },
       0},
      {"offset equal to the file size", [&](Bytes& f) { PutMarker(f, 50, int(size)); }, 0},
      {"offset one less than the file size", [&](Bytes& f) { PutMarker(f, 50, int(size) - 1); },
       int(size) - 1},
      {"offset 0 passed over, valid copy in a later chunk",
       [](Bytes& f) {
         // The stored 0 is passed over and the scan goes on into the next chunk, where 12345 is
         // found.
         PutMarker(f, 10, 0);
         PutMarker(f, kLocatorChunkSize + 10, 12345);
       },
       12345},
      {"only the first copy in a chunk is looked at",
       [](Bytes& f) {
         // Both copies share the first chunk, so the copy at 500 is never looked at and the result
         // stays 0.
         PutMarker(f, 10, 0);
         PutMarker(f, 500, 12345);
       },
       0},
      {"negative offset returned unchanged", [](Bytes& f) { PutMarker(f, 10, -5); }, -5},
  };
  for (const auto& c : cases) {
    // 0x90 filler holds no byte of the marker text, so only the copies a case writes can match.
    Bytes file(size, 0x90);
    c.make(file);
    EXPECT_EQ(Scan(file), c.expected) << c.name;
  }
}

TEST(FindPayloadOffset, ShortFilesAndMarkersWithoutRoomForAnOffset) {
  // Sizes 0 to 8 are the empty file and each prefix of the text, up to the whole text with nothing
  // behind it.
  for (std::size_t size = 0; size <= 8; ++size) {
    Bytes file(kMarkerText.begin(), kMarkerText.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(Scan(file), 0) << size;
  }
  // Zero to three bytes behind the text are fewer than the four an offset needs, so the copy is
  // not taken.
  for (std::size_t behind = 0; behind < 4; ++behind) {
    Bytes file(100, 0);
    file.insert(file.end(), kMarkerText.begin(), kMarkerText.end());
    file.insert(file.end(), behind, 0x01);
    EXPECT_EQ(Scan(file), 0) << behind;
  }
}

// A file that cannot be opened throws rather than reading as "no marker".
TEST(FindPayloadOffset, MissingFileIsAnOpenError) {
  TempDir dir;
  EXPECT_THROW(FindPayloadOffset((dir.path() / "none.exe").string(), Marker()), EFOpenError);
}

// Past 2 GiB the scan covers what a 32-bit position reaches, then ends: a
// copy passed over at the start keeps it going that far.
TEST(FindPayloadOffset, ScanOfAFilePast2GiBStopsAtTheLastPosition) {
  const auto marker_with = [](std::int64_t at, std::int32_t stored) {
    Bytes bytes(12, 0);
    PutMarker(bytes, 0, stored);
    return FilePiece{at, bytes};
  };
  // The latest start at which a whole marker still ends at kPayloadScanLimit.
  const std::int64_t last_fit = kPayloadScanLimit - kPayloadMarkerSize;
  const struct {
    const char* name;
    FilePiece late_copy;
    std::int32_t expected;
  } cases[] = {
      {"copy beyond 2 GiB", marker_with(std::int64_t{1} << 31, 5000), 0},
      {"copy whose offset ends at the last position", marker_with(last_fit, 5000), 5000},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Each file opens with a copy storing 0 at 100; it is passed over, so the scan runs on as far
    // as the late copy.
    const FilePiece pieces[] = {marker_with(100, 0), c.late_copy};
    const std::string path = WriteSparseFile(dir.path() / "big.exe", kPast2GiB, pieces);
    EXPECT_EQ(FindPayloadOffset(path, Marker()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vsk::test
