// InspectPayload: the blocks behind a stamped image and where the second must
// end, on unsigned and signed setups.
#include <gtest/gtest.h>

#include <optional>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "sparse_file.hpp"
#include "test_streams.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/payload.hpp"

namespace vsk::test {
namespace {

void AppendInt32(Bytes& b, std::int32_t value) {
  b.resize(b.size() + 4);
  StoreLittleEndian(b.data() + b.size() - 4, value);
}

void AppendBlock(Bytes& setup, const Bytes& archive) {
  AppendInt32(setup, static_cast<std::int32_t>(archive.size()));
  setup.insert(setup.end(), archive.begin(), archive.end());
}

// A PE launcher with the marker in its section, stamped with two blocks.
Bytes StampedSetup() {
  Bytes marker = ToBytes("VSK_SIZE");
  AppendInt32(marker, 0);
  Bytes setup = MinimalPeImage(marker);
  StoreLittleEndian(setup.data() + kPeSectionDataAt + 8, static_cast<std::int32_t>(setup.size()));
  AppendBlock(setup, ArchiveBuilder().Stored("Installer\\Varnskell.exe", ToBytes("MZ")).Build());
  AppendBlock(setup, ArchiveBuilder().Stored("data", Bytes(300, 7)).Build());
  return setup;
}

struct Signing {
  Bytes padding;             // between the second block and the table
  std::int32_t overlap = 0;  // the table starts this many bytes inside block 2
};

// Appends `padding` and a certificate table, as a signing tool would.
Bytes Sign(Bytes setup, const Signing& how) {
  setup.insert(setup.end(), how.padding.begin(), how.padding.end());
  const auto table_at =
      static_cast<std::uint32_t>(setup.size() - static_cast<std::size_t>(how.overlap));
  setup.resize(setup.size() + 40, 0x30);
  SetSecurityDirectory(setup, PeKind::kPe32, table_at,
                       static_cast<std::uint32_t>(setup.size()) - table_at);
  return setup;
}

TEST(InspectPayload, SecondBlockEndsAtTheFileOrAtTheCertificateTable) {
  const Bytes unsigned_setup = StampedSetup();
  Bytes trailing = unsigned_setup;
  trailing.push_back(0);
  const struct {
    const char* name;
    Bytes file;
    bool is_signed;
    bool in_place;
  } cases[] = {
      {"unsigned", unsigned_setup, false, true},
      {"unsigned with a byte behind block 2", trailing, false, false},
      {"signed", Sign(unsigned_setup, {}), true, true},
      {"signed after 7 bytes of zero padding", Sign(unsigned_setup, {Bytes(7, 0)}), true, true},
      {"signed after 8 zero bytes", Sign(unsigned_setup, {Bytes(8, 0)}), true, false},
      {"signed after padding that is not zero", Sign(unsigned_setup, {Bytes{0, 1, 0}}), true,
       false},
      {"table starting inside block 2", Sign(unsigned_setup, {{}, 8}), true, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const PayloadLayout layout = InspectPayload(dir.Write("setup.exe", c.file));
    ASSERT_EQ(layout.Blocks.size(), 2u) << c.name;
    EXPECT_TRUE(layout.Blocks[1].Complete) << c.name;
    EXPECT_EQ(layout.Certificate.has_value(), c.is_signed) << c.name;
    const std::int64_t expected_end =
        c.is_signed ? layout.Certificate->Offset : static_cast<std::int64_t>(c.file.size());
    EXPECT_EQ(layout.PayloadEnd, expected_end) << c.name;
    EXPECT_EQ(layout.SecondBlockEndsInPlace, c.in_place) << c.name;
  }
}

TEST(InspectPayload, NoSecondBlockIsNeverInPlace) {
  Bytes setup = StampedSetup();
  const Bytes first = ArchiveBuilder().Stored("Installer\\Varnskell.exe", ToBytes("MZ")).Build();
  setup.resize(MinimalPeImage(Bytes(12)).size() + 4 + first.size() + 3);
  TempDir dir;
  const PayloadLayout layout = InspectPayload(dir.Write("setup.exe", setup));
  EXPECT_EQ(layout.Blocks.size(), 1u);
  EXPECT_FALSE(layout.SecondBlockEndsInPlace);
}

// Past 2 GiB the scan covers what a 32-bit position reaches and ends: only
// copies that lie wholly before the last position count.
TEST(FindMarkerPositions, ScanOfAFilePast2GiBStopsAtTheLastPosition) {
  const Bytes marker = ToBytes("VSK_SIZE");
  const std::int64_t last_whole = kPayloadScanLimit - 30;
  const FilePiece pieces[] = {{100, marker},
                              {last_whole, marker},
                              {kPayloadScanLimit - 4, marker},  // crosses the last position
                              {(std::int64_t{1} << 31) + 100, marker}};
  TempDir dir;
  TFileStream file(WriteSparseFile(dir.path() / "big.exe", kPast2GiB, pieces),
                   TFileMode::OpenReadShared);
  EXPECT_EQ(FindMarkerPositions(file), (std::vector<std::int64_t>{100, last_whole}));
}

}  // namespace
}  // namespace vsk::test
