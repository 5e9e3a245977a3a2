// vskarc stamp and payload on launcher images made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.hpp"
#include "pe_image.hpp"
#include "process.hpp"
#include "sparse_file.hpp"
#include "test_streams.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/sha256.hpp"
#include "vskarc_path.hpp"

namespace vsk::test {
namespace {

// Twelve bytes as a launcher holds them: the text "VSK_SIZE", then the four-byte stored-offset
// field in its unstamped form, 'X' followed by three zero bytes.
const Bytes kNoPayloadMarker = {'V', 'S', 'K', '_', 'S', 'I', 'Z', 'E', 'X', 0, 0, 0};

// A stand-in launcher: filler, the marker saying "no payload", filler.
Bytes LauncherImage(int markers = 1, bool stamped = false) {
  // Exactly 3000 bytes of 0xCC filler, so a stamped payload starts at 3000 (0xBB8), and the 32
  // bytes from 1012 stay filler unless a test writes a digest placeholder there.
  Bytes image(3000, 0xCC);
  // Extra markers go 500 bytes apart (1000, 1500, ...) so that a launcher with more than one copy
  // can be built.
  for (int i = 0; i < markers; ++i) {
    const Bytes marker = ToBytes("VSK_SIZE");
    const std::size_t at = 1000 + 500 * static_cast<std::size_t>(i);
    std::copy(marker.begin(), marker.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    // Bytes at+8 to at+11 are the stored-offset field read back as a little-endian int32 at 1008;
    // 'X' marks it unstamped, while the stamped form makes stamp and payload see an existing
    // payload.
    image[at + 8] = stamped ? 0x10 : 'X';
    image[at + 9] = image[at + 10] = image[at + 11] = 0;
  }
  return image;
}

// Reads a little-endian int32. The top byte is widened to uint32 before the shift so that a byte
// of 0x80 or more is not shifted into the sign bit of an int; the final cast turns 0x80000000 into
// -2147483648.
std::int32_t Int32At(const Bytes& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                   static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Each test gets a fresh temporary directory holding an unstamped launcher without any digest
// placeholder and two archives; the first holds "Installer\\Varnskell.exe", the member that stamp
// refuses to go without.
class VskarcPayload : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written as Setup.exe, so a test that must not hand a file named Setup.exe to Windows names
    // its own output differently.
    launcher_ = dir_.Write("Setup.exe", LauncherImage());
    first_archive_ = ArchiveBuilder()
                         .Stored("Installer\\Varnskell.exe", ToBytes("MZ installer"))
                         .Rle("setup.ini", Bytes(300, '='))
                         .Build();
    second_archive_ = ArchiveBuilder().Stored("data\\big.bin", Bytes(5000, 7)).Build();
    first_ = dir_.Write("first.vsk", first_archive_);
    second_ = dir_.Write("second.vsk", second_archive_);
  }
  // Runs the built vskarc with the temporary directory as its working directory, so relative paths
  // and any temporary files land there.
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunProcess(VskarcPath(), args, dir_.path().string());
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  std::string launcher_, first_, second_;
  Bytes first_archive_, second_archive_;
};

// A launcher that takes a piece table gets one in front of the first block,
// ending at the stored offset, and the table's SHA-256 in place of its
// placeholder. The table holds the first block's digest and one per MiB of
// the second block's archive. `payload` checks them all and names a
// damaged piece.
TEST_F(VskarcPayload, StampWritesAPieceTableForALauncherThatTakesOne) {
  // The table-digest placeholder at 1012, right after the marker's offset field, is what makes
  // stamp treat this launcher as one that takes a piece table.
  Bytes taking_a_table = LauncherImage();
  std::copy(kUnstampedTableDigest.begin(), kUnstampedTableDigest.end(),
            taking_a_table.begin() + 1012);
  const std::string launcher = dir_.Write("Piecewise Setup.exe", taking_a_table);
  // Two and a half pieces of data make block 2's archive a little over 2.5 MiB, so the table needs
  // three piece digests, the last one covering a partial piece.
  Bytes data(kPieceSize * 5 / 2);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
  const Bytes second_archive = ArchiveBuilder().Stored("data\\big.bin", data).Build();
  const std::string second = dir_.Write("big.vsk", second_archive);
  const auto r = Run({"stamp", launcher, first_, second, "-o", Path("out.exe")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Bytes setup = ReadWholeFile(Path("out.exe"));

  // The table right behind the image, the blocks behind it as always.
  const std::int32_t offset = Int32At(setup, 1008);
  // 44 bytes come before the piece digests, then three 32-byte digests, then 16 trailing bytes: 44
  // + 96 + 16 = 156. The changes below rely on this layout, with piece digest 2 starting at table
  // byte 76 and the version 12 bytes before the table's end.
  const std::int64_t table_size = 44 + 3 * 32 + 16;
  // The table sits right behind the 3000-byte image and ends where the stored offset points: 3000
  // + 156 = 3156, where block 1's length field begins.
  ASSERT_EQ(offset, 3000 + table_size);
  // The 8 extra bytes are the two 4-byte length fields, one in front of each archive.
  ASSERT_EQ(setup.size(), offset + 8 + first_archive_.size() + second_archive.size());
  // Block 1's archive starts right after its 4-byte length field at the stored offset.
  EXPECT_TRUE(std::equal(first_archive_.begin(), first_archive_.end(), setup.begin() + offset + 4));
  EXPECT_TRUE(std::equal(second_archive.begin(), second_archive.end(),
                         setup.end() - static_cast<std::ptrdiff_t>(second_archive.size())));
  // Hashes a slice of the stamped file, used to recompute every digest the table and launcher
  // should hold.
  const auto digest_of = [&](std::size_t at, std::size_t size) {
    Sha256 hash;
    hash.Update(std::span(setup).subspan(at, size));
    return hash.Finish();
  };
  // The table's own digest covers its 156 bytes from 3000 and must now sit where the placeholder
  // was.
  const Sha256Digest table_digest = digest_of(3000, table_size);
  EXPECT_TRUE(std::equal(table_digest.begin(), table_digest.end(), setup.begin() + 1012));
  TMemoryStream file(setup);
  EXPECT_TRUE(PayloadMatchesStamp(file, offset, PayloadDigest(table_digest)));
  const auto table = ReadPieceTable(file, offset);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->PieceSize, kPieceSize);
  // The first block's digest covers its length field as well as its archive: 4 + archive size
  // bytes from the stored offset.
  EXPECT_EQ(table->FirstBlockDigest, digest_of(offset, 4 + first_archive_.size()));
  const std::size_t second_at = setup.size() - second_archive.size();
  ASSERT_EQ(table->PieceDigests.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Pieces cut block 2's archive (not its length field) into kPieceSize slices; with about 2.5
    // MiB the sizes are 1 MiB, 1 MiB and the remainder.
    const std::size_t size =
        std::min<std::size_t>(kPieceSize, second_archive.size() - i * kPieceSize);
    EXPECT_EQ(table->PieceDigests[i], digest_of(second_at + i * kPieceSize, size)) << i;
  }
  // 0xBB8 is 3000, where the table begins, and 156 is table_size.
  EXPECT_NE(r.out.find("Piece table at 0xBB8 (3000): 156 bytes, 3 pieces of block 2, SHA-256 " +
                       HexOf(table_digest)),
            std::string::npos)
      << r.out;

  // Run on the unchanged setup, payload must report every check as passing and write nothing to
  // stderr.
  const auto shown = Run({"payload", Path("out.exe")});
  EXPECT_EQ(shown.exit_code, 0);
  EXPECT_EQ(shown.err, "");
  for (const std::string& expected :
       {"Piece table:  at 0xBB8 (3000), 156 bytes: 3 pieces of 1048576 bytes over block 2's "
        "archive of " +
            std::to_string(second_archive.size()) + " bytes\n",
        "Table digest: SHA-256 " + HexOf(table_digest) + ", as stamped into the launcher\n",
        std::string("First block:  matches its digest in the table\n"),
        std::string("Pieces:       all 3 match their digests\n")}) {
    EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << shown.out;
  }

  // Each change is one overwrite in a copy of the good setup. payload still exits 0, but must
  // describe the damage in its report and give exactly the listed warnings on stderr; an empty
  // warning means none.
  const struct {
    const char* name;
    std::size_t at;
    Bytes bytes;
    const char* shown;
    const char* warning;
  } changes[] = {
      {"a byte of piece 2",
       second_at + kPieceSize + 10,
       {0x5A},
       "Piece 2 of 3: block 2's archive bytes 0x100000 (1048576) to 0x1FFFFF (2097151) -- does "
       "not match its digest\n",
       "vskarc: warning: piece 2 of block 2 does not match its digest\n"},
      {"a byte of the first block",
       static_cast<std::size_t>(offset) + 20,
       {0x5A},
       "First block:  -- does not match its digest in the table: block 1 is damaged\n",
       "vskarc: warning: block 1 does not match its digest in the piece table\n"},
      {"a piece digest in the table",
       3000 + 44 + 33,
       {0x5A},
       " -- not the digest behind the stored offset",
       "vskarc: warning: the piece table is not the one the launcher was stamped with\n"
       "vskarc: warning: piece 2 of block 2 does not match its digest\n"},
      {"the digest back to the placeholder", 1012,
       Bytes(kUnstampedTableDigest.begin(), kUnstampedTableDigest.end()),
       " -- the launcher carries no digest and will refuse to start\n", ""},
      {"the table's version",
       static_cast<std::size_t>(offset) - 12,
       {2},
       "Piece table:  -- damaged: cut short, or its fields do not hold together\n",
       "vskarc: warning: the piece table in front of block 1 is damaged\n"},
  };
  // Every change starts from the good setup, so one change never carries into the next.
  for (const auto& c : changes) {
    Bytes changed = setup;
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
    const auto result = Run({"payload", dir_.Write("changed.exe", changed)});
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << c.name << "\n" << result.out;
    EXPECT_EQ(result.err, c.warning) << c.name;
  }
}

// An older launcher that checks its whole payload gets the payload's SHA-256
// in place of its placeholder; `payload` compares the two, and tells a
// changed payload or an unstamped digest. A launcher without either
// placeholder gets no digest: the bytes behind its offset stay as they are.
TEST_F(VskarcPayload, StampWritesThePayloadDigestForAnOlderLauncher) {
  // The whole-payload placeholder, unlike the table placeholder, marks the older kind of launcher,
  // which receives one digest and no table.
  Bytes with_slot = LauncherImage();
  std::copy(kUnstampedDigest.begin(), kUnstampedDigest.end(), with_slot.begin() + 1012);
  const std::string launcher = dir_.Write("Checking Setup.exe", with_slot);
  const auto r = Run({"stamp", launcher, first_, second_, "-o", Path("out.exe")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  Bytes setup = ReadWholeFile(Path("out.exe"));
  // The digest of everything from the first length field to the end.
  Sha256 payload;
  // The payload begins at 3000 with block 1's length field, since no table is inserted, and runs
  // to the end of the file.
  payload.Update(std::span(setup).subspan(3000));
  const Sha256Digest expected = payload.Finish();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), setup.begin() + 1012));
  EXPECT_NE(r.out.find("Payload SHA-256 "), std::string::npos) << r.out;
  EXPECT_NE(Run({"payload", Path("out.exe")}).out.find(", as stamped into the launcher"),
            std::string::npos);

  const struct {
    const char* name;
    std::size_t at;
    Bytes bytes;
    const char* shown;
  } changes[] = {
      {"a byte of the second block", setup.size() - 1, {0x5A}, "not the digest behind"},
      {"the digest back to the placeholder", 1012,
       Bytes(kUnstampedDigest.begin(), kUnstampedDigest.end()), "carries no digest"},
  };
  // Changing the last byte of block 2 breaks the match with the stamped digest; restoring the
  // placeholder leaves nothing to compare.
  for (const auto& c : changes) {
    Bytes changed = setup;
    std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
    const auto shown = Run({"payload", dir_.Write("changed.exe", changed)});
    EXPECT_NE(shown.out.find(c.shown), std::string::npos) << c.name << "\n" << shown.out;
  }

  // The plain launcher has filler at 1012, and the 32 bytes there must come out unchanged, so no
  // digest is written for it.
  ASSERT_EQ(Run({"stamp", launcher_, first_, second_, "-o", Path("old.exe")}).exit_code, 0);
  const Bytes old = ReadWholeFile(Path("old.exe"));
  EXPECT_TRUE(std::equal(old.begin() + 1012, old.begin() + 1044, LauncherImage().begin() + 1012));
}

// Without any placeholder the layout is just image, then length and archive for block 1, then
// length and archive for block 2, with the stored offset naming where block 1's length field
// begins.
TEST_F(VskarcPayload, StampAppendsBothBlocksAndStoresTheFirstOffset) {
  const auto r = Run({"stamp", launcher_, first_, second_, "-o", Path("out.exe")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Bytes setup = ReadWholeFile(Path("out.exe"));
  Bytes expected = LauncherImage();
  ASSERT_EQ(setup.size(), expected.size() + 8 + first_archive_.size() + second_archive_.size());
  EXPECT_EQ(Int32At(setup, 1008), 3000);  // first block right behind the image
  EXPECT_EQ(Int32At(setup, 3000), static_cast<std::int32_t>(first_archive_.size()));
  EXPECT_TRUE(std::equal(first_archive_.begin(), first_archive_.end(), setup.begin() + 3004));
  const std::size_t second_at = 3004 + first_archive_.size();
  EXPECT_EQ(Int32At(setup, second_at), static_cast<std::int32_t>(second_archive_.size()));
  EXPECT_TRUE(std::equal(second_archive_.begin(), second_archive_.end(),
                         setup.begin() + static_cast<std::ptrdiff_t>(second_at + 4)));
  // Only the first 1008 bytes are compared, since stamping rewrites the offset field from 1008 on.
  EXPECT_TRUE(std::equal(setup.begin(), setup.begin() + 1008, expected.begin()));

  const auto shown = Run({"payload", Path("out.exe")});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  for (const char* expected_text :
       {"Marker:       at 0x3E8 (1000)", "Stored offset: 0xBB8 (3000)",
        "Block 2:      length field at", "ends at the end of the file", "Installer\\Varnskell.exe",
        "data\\big.bin", "Archive in block 2"}) {
    EXPECT_NE(shown.out.find(expected_text), std::string::npos) << expected_text << shown.out;
  }
  // --extract gives back the archive bytes alone, without the length field in front of them.
  for (const std::string block : {"1", "2"}) {
    const auto x = Run({"payload", Path("out.exe"), "--extract", block, "-o", Path("b.vsk")});
    ASSERT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(ReadWholeFile(Path("b.vsk")), block == "1" ? first_archive_ : second_archive_);
  }
}

// Each refusal must exit 1, name its cause on stderr and leave an existing output file byte for
// byte as it was.
TEST_F(VskarcPayload, StampRefusesBadInputsAndLeavesNoOutput) {
  // Two markers, at 1000 and 1500.
  const std::string two_markers = dir_.Write("two.exe", LauncherImage(2));
  const std::string stamped = dir_.Write("stamped.exe", LauncherImage(1, true));
  // 2000 bytes of value 1 contain no marker at all.
  const std::string none = dir_.Write("none.exe", Bytes(2000, 1));
  const std::string text = dir_.Write("text.vsk", ToBytes("just some text, not an archive"));
  const std::string no_installer =
      dir_.Write("noinst.vsk", ArchiveBuilder().Stored("readme", ToBytes("x")).Build());
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"stamp", none, first_, second_}, "holds no payload marker"},
      {{"stamp", two_markers, first_, second_}, "holds 2 copies of the payload marker"},
      {{"stamp", stamped, first_, second_}, "already carries a payload"},
      {{"stamp", launcher_, text, second_}, "text.vsk is not an archive"},
      {{"stamp", launcher_, first_, text}, "text.vsk is not an archive"},
      {{"stamp", launcher_, no_installer, second_}, "holds no member \"Installer\\Varnskell.exe\""},
      {{"stamp", launcher_, Path("missing.vsk"), second_}, "Cannot open file"},
  };
  // The output already exists with known contents, so a refused run that truncated or replaced it
  // would show.
  const std::string out = dir_.Write("out.exe", ToBytes("previous contents"));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", out});
    const auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadWholeFile(out), ToBytes("previous contents")) << c.says;
  }
  // Leaving out -o is reported with exit code 2, apart from the refusals' 1.
  EXPECT_EQ(Run({"stamp", launcher_, first_, second_}).exit_code, 2);  // no -o
  // --force lets stamp go on although the first archive lacks the installer member.
  const auto forced = Run({"stamp", launcher_, no_installer, second_, "-o", out, "--force"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  // Nothing but the named outputs in the directory: no temporary leftovers.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    // Both the refused runs and the forced one must leave no ".partial" file behind in the
    // directory.
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
  }
}

// An output that is one of the command's inputs, under the input's own name,
// through a hard link or through a symbolic link, is refused before
// anything is written.
TEST_F(VskarcPayload, OutputsNeverReplaceInputs) {
  namespace fs = std::filesystem;
  const std::string setup = Path("stamped.exe");  // not Setup.exe, the launcher, to Windows
  ASSERT_EQ(Run({"stamp", launcher_, first_, second_, "-o", setup}).exit_code, 0);
  const std::string icon = dir_.Write("setup.ico", ToBytes("never read"));
  const struct {
    std::vector<std::string> args;
    std::string input;
    const char* role;
  } cases[] = {
      {{"stamp", launcher_, first_, second_}, launcher_, "the launcher"},
      {{"stamp", launcher_, first_, second_}, first_, "the first archive"},
      {{"stamp", launcher_, first_, second_}, second_, "the second archive"},
      {{"stamp", launcher_, first_, second_, "--icon", icon}, icon, "the icon file"},
      {{"payload", setup, "--extract", "2"}, setup, "the setup"},
  };
  // The same input is reached three ways: by its own path, through a hard link named "alias", and
  // through a symbolic link named "alias".
  enum class Alias { kSameName, kHardLink, kSymbolicLink };
  for (const Alias alias : {Alias::kSameName, Alias::kHardLink, Alias::kSymbolicLink}) {
#ifdef _WIN32
    if (alias == Alias::kSymbolicLink) continue;  // a POSIX fixture
#endif
    for (const auto& c : cases) {
      // Snapshot taken first, so that after the refused run both the input and the path given as
      // output can be checked for unchanged bytes.
      const Bytes before = ReadWholeFile(c.input);
      std::string output = c.input;
      // The output path becomes the link's name, which is why the expected message names the alias
      // and not the input.
      if (alias == Alias::kHardLink) fs::create_hard_link(c.input, output = Path("alias"));
      if (alias == Alias::kSymbolicLink) fs::create_symlink(c.input, output = Path("alias"));
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"-o", output});
      const auto r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << c.role << " " << static_cast<int>(alias);
      // The error names the output path as given and the input's role, exactly, with nothing else
      // on stderr or stdout.
      EXPECT_EQ(r.err, "vskarc: the output file " + output + " is " + c.role + " itself\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(ReadWholeFile(c.input), before) << c.role;
      // For both links the output path reaches the input's own file, so it too must still hold the
      // old bytes.
      EXPECT_EQ(ReadWholeFile(output), before) << c.role;
      // Clears the link before the next case reuses the name; for the same-name pass nothing
      // exists and remove just returns false.
      fs::remove(Path("alias"));
    }
  }
}

TEST_F(VskarcPayload, PayloadOfAnUnstampedOrForeignFile) {
  // An unstamped launcher is not an error: payload exits 0 and describes it.
  const auto unstamped = Run({"payload", launcher_});
  EXPECT_EQ(unstamped.exit_code, 0);
  EXPECT_NE(unstamped.out.find("a launcher without payload"), std::string::npos) << unstamped.out;
  // A file without any marker is refused with exit 1.
  const auto foreign = Run({"payload", dir_.Write("x.bin", Bytes(100, 0))});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_NE(foreign.err.find("holds no payload marker"), std::string::npos);
  const auto no_payload_extract =
      Run({"payload", launcher_, "--extract", "1", "-o", Path("b.vsk")});
  EXPECT_EQ(no_payload_extract.exit_code, 1);
  EXPECT_NE(no_payload_extract.err.find("carries no payload"), std::string::npos);
  // Only blocks 1 and 2 exist, so asking for block 3 ends with exit code 2.
  EXPECT_EQ(Run({"payload", launcher_, "--extract", "3", "-o", Path("b.vsk")}).exit_code, 2);
}

TEST_F(VskarcPayload, PayloadSaysWhenBlock2DoesNotEndAtTheEndOfTheFile) {
  ASSERT_EQ(Run({"stamp", launcher_, first_, second_, "-o", Path("out.exe")}).exit_code, 0);
  const auto exact = Run({"payload", Path("out.exe")});
  EXPECT_EQ(exact.exit_code, 0);
  EXPECT_NE(exact.out.find("Signature:    none"), std::string::npos) << exact.out;
  EXPECT_EQ(exact.err, "");

  // One extra byte after block 2: with end as the old size, block 2 ends at end while the file
  // ends at end + 1, and only a warning follows.
  Bytes trailing = ReadWholeFile(Path("out.exe"));
  const std::size_t end = trailing.size();
  trailing.push_back(0);
  const auto r = Run({"payload", dir_.Write("trailing.exe", trailing)});
  EXPECT_EQ(r.exit_code, 0);
  // Room for the formatted message with two sizes written both in hex and in decimal.
  char expected[120];
  std::snprintf(expected, sizeof expected,
                ", ends at 0x%zX (%zu) -- it should end at the end of the file, at 0x%zX (%zu)\n",
                end, end, end + 1, end + 1);
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "vskarc: warning: block 2 does not end at the end of the file\n");

  Bytes cut = trailing;
  // Keeps block 1 whole but only 3 bytes after it, one short of block 2's length field.
  cut.resize(3000 + 4 + first_archive_.size() + 3);  // not even a length field for block 2
  const auto missing = Run({"payload", dir_.Write("cut.exe", cut)});
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_NE(missing.out.find("Block 2:      missing -- fewer than 4 bytes follow block 1"),
            std::string::npos)
      << missing.out;
}

// Past 2 GiB both scans (every copy of the marker, and the launcher's) cover
// what a 32-bit position reaches and end: a copy passed over at the start
// keeps them going that far.
TEST_F(VskarcPayload, PayloadOfAFilePast2GiBEnds) {
  // A marker copy whose offset field is all zero, placed at byte 100 of an otherwise sparse file
  // past 2 GiB.
  Bytes passed_over = kNoPayloadMarker;
  passed_over[8] = 0;
  const FilePiece pieces[] = {{100, passed_over}};
  // The sparse file holds the given pieces and zero bytes everywhere else, without writing
  // gigabytes.
  const auto r = Run({"payload", WriteSparseFile(Path("big.exe"), kPast2GiB, pieces)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Stored offset: 0x0 (0)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No payload: the launcher would only beep."), std::string::npos) << r.out;
}

// A stored offset is a signed 32-bit value: shown as its 32 bits and its
// value, whole.
TEST_F(VskarcPayload, PayloadShowsANegativeStoredOffsetAsItsBits) {
  Bytes image = LauncherImage(1, true);
  // The smallest int32, little-endian: read back at 1008 it is -2147483648.
  const std::uint8_t smallest[] = {0x00, 0x00, 0x00, 0x80};
  std::copy(std::begin(smallest), std::end(smallest), image.begin() + 1008);
  const auto r = Run({"payload", dir_.Write("negative.exe", image)});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Stored offset: 0x80000000 (-2147483648)\n"), std::string::npos) << r.out;
}

// The launcher reads only the first 2147483647 bytes of a setup: a block
// beyond them is said to lie past that limit, not past the end of the file.
TEST_F(VskarcPayload, PayloadOfBlocksBeyondTheLimitOf2GiB) {
  // The largest int32 value, which bounds what the launcher reads.
  constexpr std::int64_t kLimit = 2147483647;
  const Bytes empty_archive = ArchiveBuilder().Build();
  const auto setup_with_first_block_of = [&](std::int64_t length) {
    Bytes image = LauncherImage(1, true);
    // Little-endian 0x00000BB8 is 3000, so block 1's length field sits right behind the 3000-byte
    // image.
    image[1008] = 0xB8;  // the first block right behind the image, at 3000
    image[1009] = 0x0B;
    image[1010] = image[1011] = 0;
    // The length goes in as its low 32 bits, little-endian, as Int32At would read it back.
    const auto bits = static_cast<std::uint32_t>(length);
    const Bytes field = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                         static_cast<std::uint8_t>(bits >> 16),
                         static_cast<std::uint8_t>(bits >> 24)};
    // Only the image, the length field and an empty archive are written; the claimed block 1
    // length spans the zero-filled rest of the file.
    const FilePiece pieces[] = {{0, image}, {3000, field}, {3004, empty_archive}};
    return WriteSparseFile(Path("big.exe"), kPast2GiB, pieces);
  };
  const struct {
    std::int64_t first_length;
    const char* says;
  } cases[] = {
      // Block 2's length field would start 2 bytes before the limit.
      {kLimit - 2 - 3004,
       "Block 2:      missing -- it lies beyond the 2 GiB (2147483647-byte) limit that the "
       "launcher can read\n"},
      {kLimit - 3004 + 10,
       "archive of 2147480653 bytes -- runs past the 2 GiB (2147483647-byte) limit that the "
       "launcher can read\n"},
  };
  // Each case rewrites big.exe, and the report must still give the file's full size.
  for (const auto& c : cases) {
    const auto r = Run({"payload", setup_with_first_block_of(c.first_length)});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Setup " + Path("big.exe") + ": " + std::to_string(kPast2GiB) + " bytes"),
              std::string::npos)
        << r.out;
  }
}

#ifndef _WIN32
// osslsigncode signs a stamped setup as signtool would: the second block
// then ends where the certificate table begins, after the signer's padding.
TEST_F(VskarcPayload, PayloadOfASignedSetup) {
  // A missing signer fails the test outright rather than skipping it.
  ASSERT_TRUE(HaveProgram("osslsigncode") && HaveProgram("openssl"))
      << "osslsigncode and openssl are missing: run scripts/install-deps.sh";
  // The marker goes into the image's section data at byte 300, with 0xC3 filler around it.
  Bytes section(700, 0xC3);
  std::copy(kNoPayloadMarker.begin(), kNoPayloadMarker.end(), section.begin() + 300);
  const std::string launcher = dir_.Write("launcher.exe", MinimalPeImage(section));
  ASSERT_EQ(Run({"stamp", launcher, first_, second_, "-o", Path("setup.exe")}).exit_code, 0);
  const std::size_t unsigned_size = ReadWholeFile(Path("setup.exe")).size();
  // A size that is not a multiple of 8 makes the signer add 1 to 7 zero bytes before the
  // certificate table, which the padding checks below depend on.
  ASSERT_NE(unsigned_size % 8, 0u) << "the signer should have padding to add";

  const std::string cd = "cd " + ShellQuote(dir_.path().string()) + " && ";
  ASSERT_EQ(RunShell(cd + "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                          "-days 2 -subj /CN=vsk-test >/dev/null 2>&1 && "
                          "osslsigncode sign -certs cert.pem -key key.pem -in setup.exe "
                          "-out signed.exe >/dev/null"),
            0);
  // Worked case: an unsigned size of 8k + 5 gives 3 bytes of padding, and the table begins at 8k +
  // 8.
  const std::size_t padding = 8 - unsigned_size % 8;
  const auto r = Run({"payload", Path("signed.exe")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  char signature[80];
  std::snprintf(signature, sizeof signature, "Signature:    certificate table at 0x%zX (%zu), ",
                unsigned_size + padding, unsigned_size + padding);
  EXPECT_NE(r.out.find(signature), std::string::npos) << r.out;
  // The report says "byte" for a single byte of padding and "bytes" otherwise.
  EXPECT_NE(r.out.find("ends where the certificate table begins (after " + std::to_string(padding) +
                       (padding == 1 ? " byte" : " bytes") + " of zero padding)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Archive in block 2"), std::string::npos) << r.out;
  // Extracting block 2 from the signed file gives exactly the archive, without the padding or the
  // certificate table after it.
  const auto x = Run({"payload", Path("signed.exe"), "--extract", "2", "-o", Path("b2.vsk")});
  ASSERT_EQ(x.exit_code, 0) << x.err;
  EXPECT_EQ(ReadWholeFile(Path("b2.vsk")), second_archive_);
}
#endif

}  // namespace
}  // namespace vsk::test
