// A setup stamped with a piece table: the launcher's check of the table and
// the first block (PayloadMatchesStamp), and the checked reader of the
// second block (OpenCheckedSecondBlock), on setups the tests put together
// in memory with small pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/checked_second_block.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/expand_member.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/piece_table_writer.hpp"
#include "vsk/stream_window.hpp"

namespace vsk::test {
namespace {

constexpr std::int32_t kSmallPiece = 1 << 16;  // the smallest a reader takes
constexpr std::size_t kMarkerAt = 100;
constexpr std::size_t kImageSize = 1000;
constexpr std::size_t kTrailerSize = 16;

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes)
    byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes LengthField(std::size_t length) {
  Bytes field(4);
  StoreLittleEndian(field.data(), static_cast<std::int32_t>(length));
  return field;
}

Sha256Digest DigestOf(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

// A setup as `vskarc stamp` makes one for a launcher that takes a piece
// table: an image with the marker, the stored offset and the table's digest;
// the table; the two blocks.
struct StampedSetup {
  Bytes file;
  std::int32_t offset = 0;    // of the first block
  std::size_t table_at = 0;   // of the table's first byte
  std::size_t second_at = 0;  // of the second block's archive
  Sha256Digest stamped{};

  PayloadDigest Stamped() const { return PayloadDigest(stamped); }
};

StampedSetup MakeSetup(const Bytes& first, const Bytes& second,
                       std::int32_t piece_size = kSmallPiece) {
  PieceTableWriter writer(piece_size);
  writer.AddFirstBlock(LengthField(first.size()));
  writer.AddFirstBlock(first);
  writer.AddSecondArchive(second);
  const Bytes table = writer.Finish();
  EXPECT_EQ(table.size(), static_cast<std::size_t>(PieceTableWriter::TableSize(
                              static_cast<std::int32_t>(second.size()), piece_size)));

  StampedSetup setup;
  setup.table_at = kImageSize;
  setup.offset = static_cast<std::int32_t>(kImageSize + table.size());
  setup.stamped = DigestOf(table);
  setup.file.assign(kImageSize, 0x90);
  std::copy(kMarkerText.begin(), kMarkerText.end(), setup.file.begin() + kMarkerAt);
  StoreLittleEndian(setup.file.data() + kMarkerAt + 8, setup.offset);
  std::copy(setup.stamped.begin(), setup.stamped.end(), setup.file.begin() + kMarkerAt + 12);
  for (const Bytes& part : {table, LengthField(first.size()), first, LengthField(second.size())})
    setup.file.insert(setup.file.end(), part.begin(), part.end());
  setup.second_at = setup.file.size();
  setup.file.insert(setup.file.end(), second.begin(), second.end());
  return setup;
}

Bytes ReadToEnd(TStream& stream, std::int32_t chunk) {
  Bytes all;
  Bytes buffer(static_cast<std::size_t>(chunk));
  while (const std::int32_t n = stream.Read(buffer.data(), chunk))
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  return all;
}

bool IsChecked(const TStream& stream) {
  return dynamic_cast<const TCheckedSecondBlock*>(&stream) != nullptr;
}

// Second archives of many lengths, pieces of several sizes: read back
// whole through the checked reader, in reads that do and do not line up
// with the pieces.
TEST(CheckedSecondBlock, ReadsBackEveryLength) {
  const Bytes first = RandomBytes(3000, 1);
  const struct {
    std::size_t length;
    std::int32_t piece_size;
  } cases[] = {
      {0, kSmallPiece},
      {1, kSmallPiece},
      {kSmallPiece - 1, kSmallPiece},
      {kSmallPiece, kSmallPiece},
      {3 * kSmallPiece + 17, kSmallPiece},
      {kPieceSize + 5, kPieceSize},  // what `vskarc stamp` makes
  };
  for (const auto& c : cases) {
    const Bytes second = RandomBytes(c.length, static_cast<unsigned>(c.length));
    TMemoryStream file(MakeSetup(first, second, c.piece_size).file);
    for (const std::int32_t chunk : {4093, 1 << 20}) {
      const auto stream = OpenCheckedSecondBlock(file);
      ASSERT_NE(stream, nullptr);
      EXPECT_TRUE(IsChecked(*stream));
      EXPECT_EQ(stream->Size(), static_cast<std::int32_t>(c.length));
      EXPECT_EQ(ReadToEnd(*stream, chunk), second) << c.length << " bytes, reads of " << chunk;
    }
  }
}

// The engine reads an archive through it as through any stream.
TEST(CheckedSecondBlock, ExpandsAMemberOfTheArchive) {
  const Bytes data = RandomBytes(5 * kSmallPiece, 7);
  const Bytes archive =
      ArchiveBuilder().Rle("readme.txt", ToBytes("read me")).Stored("data.bin", data).Build();
  TMemoryStream file(MakeSetup(ToBytes("first"), archive).file);
  const auto stream = OpenCheckedSecondBlock(file);
  TMemoryStream out;
  ExpandMember(*stream, out, "DATA.BIN", nullptr);
  EXPECT_EQ(out.Memory(), data);
}

// One byte changed in piece k: every byte before piece k is handed out as
// it is, and the read that reaches piece k raises, before any of its bytes
// are handed out.
TEST(CheckedSecondBlock, ADamagedPieceRaisesWhereItIsReached) {
  const Bytes second = RandomBytes(4 * kSmallPiece + 100, 3);
  const StampedSetup setup = MakeSetup(ToBytes("first"), second);
  for (const std::size_t piece : {0u, 1u, 4u}) {
    for (const std::size_t within : {std::size_t{0}, std::size_t{99}}) {
      Bytes damaged = setup.file;
      const std::size_t at = piece * kSmallPiece + within;
      damaged[setup.second_at + at] ^= 0x01;
      TMemoryStream file(damaged);
      const auto stream = OpenCheckedSecondBlock(file);
      constexpr std::int32_t kChunk = 1000;
      Bytes got(kChunk);
      std::size_t handed_out = 0;
      try {
        while (const std::int32_t n = stream->Read(got.data(), kChunk)) {
          ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, second.begin() + handed_out));
          handed_out += static_cast<std::size_t>(n);
        }
        ADD_FAILURE() << "piece " << piece << ": no failure";
      } catch (const EPayloadDamaged& failure) {
        EXPECT_STREQ(failure.what(),
                     "The setup file is damaged: a data piece does not match");
      }
      // The last whole chunk before the piece is out; nothing of the piece.
      EXPECT_EQ(handed_out, piece * kSmallPiece / kChunk * kChunk) << piece << " " << within;
    }
  }
}

// Reads after seeks land on the right bytes; a seek back into a piece read
// before reads and checks it again, so a change made since is caught.
TEST(CheckedSecondBlock, SeeksAnywhereAndChecksAPieceAgainOnTheWayBack) {
  const Bytes second = RandomBytes(3 * kSmallPiece + 10, 5);
  const StampedSetup setup = MakeSetup(ToBytes("first"), second);
  TMemoryStream file(setup.file);
  const auto stream = OpenCheckedSecondBlock(file);
  const std::int32_t end = stream->Size();
  std::mt19937 random(11);
  for (int i = 0; i < 50; ++i) {
    const auto at = static_cast<std::int32_t>(random() % static_cast<unsigned>(end));
    ASSERT_EQ(stream->Seek(at, TSeekOrigin::soBeginning), at);
    std::uint8_t got[300];
    const std::int32_t n = stream->Read(got, sizeof got);
    ASSERT_EQ(n, std::min<std::int32_t>(sizeof got, end - at));
    ASSERT_TRUE(std::equal(got, got + n, second.begin() + at)) << at;
  }
  EXPECT_EQ(stream->Seek(10, TSeekOrigin::soEnd), end + 10);
  std::uint8_t byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), 0);

  stream->SetPosition(0);
  Bytes head(2 * kSmallPiece);
  stream->ReadBuffer(head.data(), 2 * kSmallPiece);  // pieces 0 and 1, both checked
  const std::uint8_t changed = static_cast<std::uint8_t>(second[5] ^ 0xFF);
  file.SetPosition(static_cast<std::int32_t>(setup.second_at + 5));
  file.WriteBuffer(&changed, 1);
  stream->SetPosition(kSmallPiece + 1);  // still piece 1: in hand, read no more
  EXPECT_EQ(stream->Read(&byte, 1), 1);
  stream->Seek(-kSmallPiece, TSeekOrigin::soCurrent);  // back into piece 0
  EXPECT_THROW(stream->Read(&byte, 1), EPayloadDamaged);
}

// Mutations of a stamped setup, and what the launcher's check and the
// checked reader make of each.
enum class Reader { kReads, kFallsBack, kTableDamaged, kPayloadDamaged };

struct Damage {
  const char* name;
  std::function<void(StampedSetup&)> apply;
  bool launcher_accepts;
  Reader reader;
};

void Flip(StampedSetup& setup, std::size_t at) {
  setup.file[at] ^= 0x20;
}

TEST(PayloadMatchesStamp, AcceptsOnlyTheStampedTableAndFirstBlock) {
  const Bytes first = RandomBytes(5000, 21);
  const Bytes second = RandomBytes(2 * kSmallPiece + 3, 22);
  const auto trailer_at = [](const StampedSetup& s) {
    return static_cast<std::size_t>(s.offset) - 16;
  };
  const Damage cases[] = {
      {"nothing", [](StampedSetup&) {}, true, Reader::kReads},
      {"the piece size", [](StampedSetup& s) { Flip(s, s.table_at + 2); }, false,
       Reader::kTableDamaged},
      {"the first block's digest", [](StampedSetup& s) { Flip(s, s.table_at + 10); }, false,
       Reader::kTableDamaged},
      {"the second block's length in the table", [](StampedSetup& s) { Flip(s, s.table_at + 36); },
       false, Reader::kTableDamaged},
      {"a piece digest", [](StampedSetup& s) { Flip(s, s.table_at + 44 + 40); }, false,
       Reader::kTableDamaged},
      {"the table size in the trailer", [&](StampedSetup& s) { Flip(s, trailer_at(s)); }, false,
       Reader::kTableDamaged},
      {"a table size beyond the file's start",
       [&](StampedSetup& s) {
         // A size that a table could have, just past the stored offset.
         StoreLittleEndian(s.file.data() + trailer_at(s), 60 + 32 * ((s.offset - 60) / 32 + 1));
       },
       false, Reader::kTableDamaged},
      {"the version", [&](StampedSetup& s) { Flip(s, trailer_at(s) + 4); }, false,
       Reader::kTableDamaged},
      // Without the trailer's text the setup looks like one stamped
      // without a table: readers cannot tell, the launcher still refuses.
      {"the trailer's text", [&](StampedSetup& s) { Flip(s, trailer_at(s) + 15); }, false,
       Reader::kFallsBack},
      {"the stamped digest", [](StampedSetup& s) { Flip(s, kMarkerAt + 12); }, false,
       Reader::kTableDamaged},
      {"the first block's length field",
       [](StampedSetup& s) { Flip(s, static_cast<std::size_t>(s.offset)); }, false,
       Reader::kPayloadDamaged},
      {"the first block's last byte", [](StampedSetup& s) { Flip(s, s.second_at - 5); }, false,
       Reader::kReads},
      {"the second block's length field", [](StampedSetup& s) { Flip(s, s.second_at - 4); }, true,
       Reader::kPayloadDamaged},
      {"the second block's last byte", [](StampedSetup& s) { Flip(s, s.file.size() - 1); }, true,
       Reader::kPayloadDamaged},
      {"the file cut in the second block",
       [](StampedSetup& s) { s.file.resize(s.file.size() - 1); }, false, Reader::kPayloadDamaged},
      {"the file cut in the table", [](StampedSetup& s) { s.file.resize(s.table_at + 20); }, false,
       Reader::kPayloadDamaged},
  };
  for (const Damage& c : cases) {
    StampedSetup setup = MakeSetup(first, second);
    c.apply(setup);
    TMemoryStream file(setup.file);
    // The launcher compares with the digest in its own image.
    const PayloadDigest in_memory(setup.file.data() + kMarkerAt + 12, 32);
    EXPECT_EQ(PayloadMatchesStamp(file, setup.offset, in_memory), c.launcher_accepts) << c.name;

    Reader reader = Reader::kReads;
    try {
      const auto stream = OpenCheckedSecondBlock(file);
      if (stream == nullptr) {
        reader = Reader::kFallsBack;  // no payload at all: a cut file's offset is past its end
      } else if (!IsChecked(*stream)) {
        reader = Reader::kFallsBack;
      } else {
        ReadToEnd(*stream, 1 << 16);
      }
    } catch (const EPieceTableDamaged&) {
      reader = Reader::kTableDamaged;
    } catch (const EPayloadDamaged&) {
      reader = Reader::kPayloadDamaged;
    }
    // A file cut so short that its stored offset lies past its end carries
    // no payload for either of them.
    const bool offset_beyond = setup.offset >= static_cast<std::int32_t>(setup.file.size());
    EXPECT_EQ(reader, offset_beyond ? Reader::kFallsBack : c.reader) << c.name;
  }
}

// Stored offsets that leave no room for a table, or point anywhere else:
// refused without a failure.
TEST(PayloadMatchesStamp, RefusesOffsetsThatHoldNoTable) {
  const StampedSetup setup = MakeSetup(ToBytes("first"), RandomBytes(100, 1));
  TMemoryStream file(setup.file);
  const auto size = static_cast<std::int32_t>(setup.file.size());
  for (const std::int32_t offset : {-1, 0, 15, 16, setup.offset - 1, setup.offset + 1, size - 4,
                                    size, std::numeric_limits<std::int32_t>::max()}) {
    EXPECT_FALSE(PayloadMatchesStamp(file, offset, setup.Stamped())) << offset;
  }
}

// A stream that remembers which byte ranges were read.
class RecordingStream final : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t at = Position();
    const std::int32_t n = TMemoryStream::Read(buffer, count);
    if (n > 0) reads.emplace_back(at, at + n);
    return n;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> reads;  // [begin, end)
};

// The launcher reads the table and the first block, and not one byte of
// the second block however large it is.
TEST(PayloadMatchesStamp, NeverReadsTheSecondBlock) {
  const Bytes first = RandomBytes(40000, 31);
  const StampedSetup setup = MakeSetup(first, RandomBytes(8 * kSmallPiece, 32));
  RecordingStream file(setup.file);
  EXPECT_TRUE(PayloadMatchesStamp(file, setup.offset, setup.Stamped()));
  const auto second_block = static_cast<std::int32_t>(setup.second_at - 4);
  std::int64_t total = 0;
  for (const auto& [begin, end] : file.reads) {
    EXPECT_LE(end, second_block) << "read " << begin << " to " << end;
    total += end - begin;
  }
  // The table (its trailer read twice) and the first block, nothing more.
  const std::int64_t table = setup.offset - static_cast<std::int32_t>(setup.table_at);
  EXPECT_EQ(total, table + static_cast<std::int64_t>(kTrailerSize) + 4 + 40000);
}

// A setup without a table, as older launchers are stamped: the launcher's
// check refuses it, the reader falls back to an unchecked window.
TEST(CheckedSecondBlock, ASetupWithoutTableIsReadUnchecked) {
  const Bytes first = ToBytes("first block");
  const Bytes second = RandomBytes(70000, 41);
  Bytes image(kImageSize, 0x90);
  std::copy(kMarkerText.begin(), kMarkerText.end(), image.begin() + kMarkerAt);
  StoreLittleEndian(image.data() + kMarkerAt + 8, static_cast<std::int32_t>(kImageSize));
  for (const Bytes& part : {LengthField(first.size()), first, LengthField(second.size()), second})
    image.insert(image.end(), part.begin(), part.end());
  TMemoryStream file(image);
  EXPECT_FALSE(PayloadMatchesStamp(file, static_cast<std::int32_t>(kImageSize),
                                   PayloadDigest(kUnstampedTableDigest)));
  EXPECT_EQ(ReadPieceTable(file, static_cast<std::int32_t>(kImageSize)), std::nullopt);
  const auto stream = OpenCheckedSecondBlock(file);
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(IsChecked(*stream));
  EXPECT_EQ(ReadToEnd(*stream, 4096), second);

  image[kMarkerAt + 8] = 'X';  // no payload
  TMemoryStream unstamped(image);
  EXPECT_EQ(OpenCheckedSecondBlock(unstamped), nullptr);
}

}  // namespace
}  // namespace vsk::test
