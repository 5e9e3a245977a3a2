// stamp and payload: putting a payload behind a launcher, and looking at one.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "atomic_output.hpp"
#include "branding/pe_checksum.hpp"
#include "branding/pe_file.hpp"
#include "commands.hpp"
#include "stamp_branding.hpp"
#include "tool_streams.hpp"
#include "utf8_path.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/payload.hpp"
#include "vsk/piece_table.hpp"
#include "vsk/piece_table_writer.hpp"
#include "vsk/sha256.hpp"
#include "vsk/stream_window.hpp"

namespace vsk::tools {

namespace {

constexpr std::int64_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();

std::array<std::uint8_t, 4> LittleEndian(std::int32_t value) {
  std::array<std::uint8_t, 4> bytes{};
  StoreLittleEndian(bytes.data(), value);
  return bytes;
}

// A file position: "0xBB8 (3000)".
std::string Hex(std::int64_t value) {
  char text[48];
  std::snprintf(text, sizeof text, "0x%" PRIX64 " (%" PRId64 ")", value, value);
  return text;
}

// A stored 32-bit offset, which may be negative: its 32 bits and its value,
// "0x80000000 (-2147483648)".
std::string Hex32(std::int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIX32 " (%" PRId32 ")", static_cast<std::uint32_t>(value),
                value);
  return text;
}

// The launcher reads a setup through signed 32-bit positions: nothing past
// this many bytes.
constexpr const char* kBeyondTheLimit =
    "the 2 GiB (2147483647-byte) limit that the launcher can read";

// Why a block's bytes are not all there: the file ends first, or, in a
// file past 2 GiB, the launcher's reach does.
std::string WhereItRunsPast(std::int64_t end, std::int64_t file_size) {
  const bool beyond_the_limit = end > kPayloadScanLimit && end <= file_size;
  return beyond_the_limit ? kBeyondTheLimit : "the end of the file";
}

// The launcher's single marker, which must still say "no payload".
std::int64_t CheckLauncher(const std::string& path, ByteView image) {
  TMemoryStream launcher(image);
  const auto markers = FindMarkerPositions(launcher);
  if (markers.empty()) {
    throw ToolError(path + " holds no payload marker \"VSK_SIZE\": not a launcher");
  }
  if (markers.size() > 1) {
    throw ToolError(path + " holds " + std::to_string(markers.size()) +
                    " copies of the payload marker; a launcher has exactly one");
  }
  const std::int64_t marker = markers.front();
  if (marker + kPayloadMarkerSize > static_cast<std::int64_t>(image.size())) {
    throw ToolError(path + ": the payload marker has no room for an offset behind it");
  }
  if (image[static_cast<std::size_t>(marker + kMarkerTextSize)] != kNoPayloadFlag) {
    throw ToolError(path + " already carries a payload (its marker holds an offset)");
  }
  return marker;
}

// A signature covers the image as signed: anything stamped onto it would
// break it, so signing comes last.
void RefuseSignedLauncher(const std::string& path, ByteView image) {
  TMemoryStream launcher(image);
  if (FindCertificateTable(launcher)) {
    throw ToolError(path +
                    " is signed (it carries an Authenticode signature), and stamping would break "
                    "the signature: stamp the unsigned launcher first, then sign the setup");
  }
}

// The branded image, which must still hold the one marker: not a copy
// more (an icon could bring one), not one less (a marker inside the old
// resources goes with them).
Bytes BrandedLauncher(const std::string& path, ByteView launcher, const Branding& branding) {
  Bytes image = BrandLauncherFile(path, launcher, branding);
  TMemoryStream branded(image);
  const std::size_t copies = FindMarkerPositions(branded).size();
  if (copies == 0) {
    throw ToolError(path + ": its payload marker lies in its resources, which branding rewrites");
  }
  if (copies > 1) {
    throw ToolError(path + ": with its new resources the launcher would hold " +
                    std::to_string(copies) +
                    " copies of the payload marker \"VSK_SIZE\" (does the icon hold that text?)");
  }
  return image;
}

Bytes ReadLauncher(const std::string& path) {
  TFileStream file(path, TFileMode::OpenReadShared);
  const std::int64_t size = file.Seek(0, TSeekOrigin::soEnd);
  if (size >= kMaxFileSize) throw ToolError(path + " is too large for a launcher");
  file.SetPosition(0);
  Bytes image(static_cast<std::size_t>(size));
  file.ReadBuffer(image.data(), static_cast<std::int32_t>(size));
  return image;
}

// Validates that `path` holds an archive and tells whether it has the
// installer member.
bool CheckArchive(const std::string& path, std::int32_t size) {
  TFileStream file(path, TFileMode::OpenReadShared);
  TVSInstCompress component;
  if (size < kArchiveHeaderSize) throw ToolError(path + " is not an archive: it is too short");
  bool has_installer = false;
  try {
    const ArchiveInfo info = ReadArchiveInfo(component, file);
    WalkMembers(component, file, info, [&](const ArchiveMember& member) {
      if (SameMemberName(member.Name, kInstallerMember)) has_installer = true;
    });
  } catch (const Exception& failure) {
    throw ToolError(path + " is not an archive: " + failure.Message());
  }
  return has_installer;
}

std::int32_t FileSizeOf(const std::string& path) {
  TFileStream file(path, TFileMode::OpenReadShared);
  const std::int64_t end = file.Seek(0, TSeekOrigin::soEnd);
  if (end >= kMaxFileSize) throw ToolError(path + " is too large for a payload");
  return static_cast<std::int32_t>(end);
}

// Writes `bytes`, adding them to `checksum` when the output keeps one.
void WriteCounted(TStream& out, ByteView bytes, PeChecksum* checksum) {
  out.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  if (checksum != nullptr) checksum->Add(bytes);
}

// What a launcher asks to be stamped with, by the placeholder behind its
// stored offset: the piece table's digest, or (an older launcher) the whole
// payload's. A launcher without either gets nothing.
enum class StampForm { kNothing, kPayloadDigest, kPieceTable };

// What stamping computes over the blocks as they pass, for the form the
// launcher takes.
class StampDigests {
 public:
  explicit StampDigests(StampForm form) : form_(form) {}

  // Bytes of block `block` (0 or 1); `length_field` tells its 4-byte
  // length field from its archive.
  void Add(std::size_t block, bool length_field, ByteView bytes) {
    if (form_ == StampForm::kPayloadDigest) payload_.Update(bytes);
    if (form_ != StampForm::kPieceTable) return;
    if (block == 0) {
      table_.AddFirstBlock(bytes);
    } else if (!length_field) {
      table_.AddSecondArchive(bytes);
    }
  }

  struct Result {
    Bytes Table;                         // what goes between the image and the first block
    std::optional<Sha256Digest> Digest;  // what goes into the image
    bool operator==(const Result&) const = default;
  };
  Result Finish() {
    Result result;
    if (form_ == StampForm::kPayloadDigest) result.Digest = payload_.Finish();
    if (form_ == StampForm::kPieceTable) {
      result.Table = table_.Finish();
      Sha256 table;
      table.Update(result.Table);
      result.Digest = table.Finish();
    }
    return result;
  }

 private:
  StampForm form_;
  Sha256 payload_;
  PieceTableWriter table_;
};

// Writes one PayloadBlock, the length field and the archive file's bytes,
// into `out`, adding them to `checksum` and `digests`.
void AppendBlock(TStream& out, std::size_t index, const std::string& path, std::int32_t size,
                 PeChecksum* checksum, StampDigests& digests) {
  const auto length = LittleEndian(size);
  WriteCounted(out, length, checksum);
  digests.Add(index, true, length);
  TFileStream archive(path, TFileMode::OpenReadShared);
  constexpr std::int32_t kChunkSize = 1 << 16;
  Bytes chunk(kChunkSize);
  for (std::int32_t left = size; left > 0;) {
    const std::int32_t count = std::min(left, kChunkSize);
    archive.ReadBuffer(chunk.data(), count);
    const ByteView piece = ByteView(chunk).first(static_cast<std::size_t>(count));
    WriteCounted(out, piece, checksum);
    digests.Add(index, false, piece);
    left -= count;
  }
}

// The launcher's image as the setup starts: branded when asked, with its
// marker, and where its checksum goes when the setup keeps one.
struct LauncherImage {
  Bytes Image;
  std::int64_t Marker = 0;
  std::optional<std::size_t> ChecksumField;
};

LauncherImage PrepareLauncher(const std::string& path, const Branding& branding) {
  LauncherImage launcher{ReadLauncher(path), 0, std::nullopt};
  RefuseSignedLauncher(path, launcher.Image);
  CheckLauncher(path, launcher.Image);
  // A rewritten image gets its checksum; otherwise the launcher's is kept
  // right when it declares one, and left unset when it does not.
  if (!branding.Empty()) {
    launcher.Image = BrandedLauncher(path, launcher.Image, branding);
    launcher.ChecksumField = ReadPeHeaders(launcher.Image).OptionalHeader + kCheckSumField;
  } else {
    launcher.ChecksumField = DeclaredChecksumField(launcher.Image);
  }
  launcher.Marker = CheckLauncher(path, launcher.Image);
  return launcher;
}

struct BlockSource {
  std::string Path;
  std::int32_t Size = 0;
};

StampForm StampFormOf(const LauncherImage& launcher) {
  const auto slot = static_cast<std::size_t>(launcher.Marker + kPayloadDigestOffset);
  if (slot + kPayloadDigestSize > launcher.Image.size()) return StampForm::kNothing;
  const auto placeholder = launcher.Image.begin() + static_cast<std::ptrdiff_t>(slot);
  if (std::equal(kUnstampedTableDigest.begin(), kUnstampedTableDigest.end(), placeholder)) {
    return StampForm::kPieceTable;
  }
  if (std::equal(kUnstampedDigest.begin(), kUnstampedDigest.end(), placeholder)) {
    return StampForm::kPayloadDigest;
  }
  return StampForm::kNothing;
}

// The bytes a launcher of `form` takes between its image and the first
// block.
std::int32_t GapFor(StampForm form, std::int32_t second_size) {
  return form == StampForm::kPieceTable ? PieceTableWriter::TableSize(second_size) : 0;
}

void AppendBlocks(TStream& out, const std::array<BlockSource, 2>& blocks, PeChecksum* checksum,
                  StampDigests& digests) {
  for (std::size_t i = 0; i < blocks.size(); ++i)
    AppendBlock(out, i, blocks[i].Path, blocks[i].Size, checksum, digests);
}

StampDigests::Result DigestsOfBlocks(StampForm form, const std::array<BlockSource, 2>& blocks) {
  TNullStream nowhere;
  StampDigests digests(form);
  AppendBlocks(nowhere, blocks, nullptr, digests);
  return digests.Finish();
}

// Writes the image with the first block's offset behind its marker (the
// block starts right behind the image and the piece table, if any), the
// table, the blocks, and the checksum of it all when the setup keeps one.
// Returns what was stamped.
StampDigests::Result WriteSetup(TStream& out, LauncherImage& launcher,
                                const std::array<BlockSource, 2>& blocks) {
  const StampForm form = StampFormOf(launcher);
  const auto offset =
      LittleEndian(static_cast<std::int32_t>(launcher.Image.size()) + GapFor(form, blocks[1].Size));
  std::copy(
      offset.begin(), offset.end(),
      launcher.Image.begin() + static_cast<std::ptrdiff_t>(launcher.Marker + kMarkerTextSize));
  // The digest goes into the image, which comes first: the archives are read
  // once for it, and once more as they are written, which must give the
  // same digests.
  const StampDigests::Result stamp =
      form == StampForm::kNothing ? StampDigests::Result{} : DigestsOfBlocks(form, blocks);
  if (stamp.Digest) {
    std::copy(stamp.Digest->begin(), stamp.Digest->end(),
              launcher.Image.begin() +
                  static_cast<std::ptrdiff_t>(launcher.Marker + kPayloadDigestOffset));
  }
  PeChecksum checksum;
  PeChecksum* summing = nullptr;
  if (launcher.ChecksumField) {
    WriteField<std::uint32_t>(launcher.Image, *launcher.ChecksumField, 0);  // zero in its own sum
    summing = &checksum;
  }
  WriteCounted(out, launcher.Image, summing);
  WriteCounted(out, stamp.Table, summing);
  StampDigests written(form);
  AppendBlocks(out, blocks, summing, written);
  if (written.Finish() != stamp) {
    throw ToolError(blocks[0].Path + " or " + blocks[1].Path + " changed while it was stamped");
  }
  if (launcher.ChecksumField) {
    out.SetPosition(static_cast<std::int32_t>(*launcher.ChecksumField));
    WriteCounted(out, LittleEndian(static_cast<std::int32_t>(checksum.Value())), nullptr);
  }
  return stamp;
}

// The start of a block's line: where it lies and how long its archive is.
void PrintBlockStart(std::size_t index, const PayloadBlockInfo& block) {
  std::printf("Block %zu:      length field at %s, archive of %" PRId32 " bytes", index + 1,
              Hex(block.Offset).c_str(), block.Length);
}

void PrintFirstBlock(const PayloadBlockInfo& block, std::int64_t file_size) {
  PrintBlockStart(0, block);
  if (!block.Complete) {
    std::printf(" -- runs past %s\n", WhereItRunsPast(block.End(), file_size).c_str());
  } else if (block.End() == file_size) {
    std::printf(", ends at the end of the file\n");
  } else {
    std::printf(", ends at %s\n", Hex(block.End()).c_str());
  }
}

std::string PayloadEndName(const PayloadLayout& layout) {
  return layout.Certificate ? "where the certificate table begins" : "at the end of the file";
}

void PrintMissingSecondBlock(const PayloadBlockInfo& first, std::int64_t file_size) {
  const std::int64_t field_end = first.End() + kBlockLengthSize;
  if (field_end > kPayloadScanLimit && field_end <= file_size) {
    std::printf("Block 2:      missing -- it lies beyond %s\n", kBeyondTheLimit);
  } else {
    std::printf("Block 2:      missing -- fewer than 4 bytes follow block 1\n");
  }
}

// Block 2 must end at the end of the file, or on a signed setup where the
// certificate table begins (after at most 7 zero bytes of padding).
// `file_size` is the whole file's, past 2 GiB too.
void PrintSecondBlock(const PayloadLayout& layout, std::int64_t file_size) {
  if (layout.Blocks.size() < 2) {
    if (layout.Blocks.front().Complete) PrintMissingSecondBlock(layout.Blocks.front(), file_size);
    return;
  }
  const PayloadBlockInfo& block = layout.Blocks[1];
  PrintBlockStart(1, block);
  if (!block.Complete) {
    std::printf(" -- runs past %s\n", WhereItRunsPast(block.End(), file_size).c_str());
    return;
  }
  const std::int64_t gap = layout.PayloadEnd - block.End();
  if (!layout.SecondBlockEndsInPlace) {
    std::printf(", ends at %s -- it should end %s, at %s\n", Hex(block.End()).c_str(),
                PayloadEndName(layout).c_str(), Hex(layout.PayloadEnd).c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "vskarc: warning: block 2 does not end %s\n",
                 PayloadEndName(layout).c_str());
  } else if (gap == 0) {
    std::printf(", ends %s\n", PayloadEndName(layout).c_str());
  } else {
    std::printf(", ends %s (after %" PRId64 " byte%s of zero padding)\n",
                PayloadEndName(layout).c_str(), gap, gap == 1 ? "" : "s");
  }
}

// The 32 bytes behind the stored offset, where a launcher that checks its
// payload carries the digest it was stamped with.
std::optional<Sha256Digest> CarriedDigest(TStream& file, const PayloadLayout& layout) {
  Sha256Digest carried{};
  const std::int64_t at = layout.MarkerPositions.front() + kPayloadDigestOffset;
  if (at + kPayloadDigestSize > layout.FileSize) return std::nullopt;
  file.SetPosition(static_cast<std::int32_t>(at));
  if (file.Read(carried.data(), kPayloadDigestSize) != kPayloadDigestSize) return std::nullopt;
  return carried;
}

// What a launcher carrying `carried` makes of a setup whose digest is
// `actual`, as the end of a line.
std::string StampVerdict(const Sha256Digest& actual, const std::optional<Sha256Digest>& carried) {
  if (carried == actual) return ", as stamped into the launcher";
  if (carried == kUnstampedDigest || carried == kUnstampedTableDigest) {
    return " -- the launcher carries no digest and will refuse to start";
  }
  return " -- not the digest behind the stored offset (a damaged payload, or an older "
         "launcher that carries none)";
}

void Warn(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "vskarc: warning: %s\n", what.c_str());
}

// A setup stamped onto an older launcher: the SHA-256 of both blocks.
void PrintPayloadDigest(TStream& file, const PayloadLayout& layout,
                        const std::optional<Sha256Digest>& carried) {
  if (layout.Blocks.size() < 2 || !layout.Blocks[1].Complete || !carried) return;
  const Sha256Digest payload = DigestOfPayload(file, layout.LocatedOffset);
  std::printf("Digest:       SHA-256 %s", HexOf(payload).c_str());
  if (carried == kUnstampedTableDigest) {
    std::printf(
        " -- the launcher takes a piece table, which this setup lacks, and will refuse "
        "to start\n");
  } else {
    std::printf("%s\n", StampVerdict(payload, carried).c_str());
  }
}

// Reads exactly `count` bytes at `at` into `buffer`; false when the file
// ends first.
bool ReadAllAt(TStream& file, std::int64_t at, std::uint8_t* buffer, std::int32_t count,
               std::int64_t file_size) {
  if (at < 0 || at + count > file_size) return false;
  file.SetPosition(static_cast<std::int32_t>(at));
  return file.Read(buffer, count) == count;
}

// The SHA-256 of `count` bytes at `at`, or nullopt when the file ends first.
std::optional<Sha256Digest> DigestAt(TStream& file, std::int64_t at, std::int64_t count,
                                     std::int64_t file_size, Bytes& buffer) {
  Sha256 hash;
  for (; count > 0;) {
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(buffer.size())));
    if (!ReadAllAt(file, at, buffer.data(), n, file_size)) return std::nullopt;
    hash.Update(ByteView(buffer).first(static_cast<std::size_t>(n)));
    at += n;
    count -= n;
  }
  return hash.Finish();
}

// Checks the first block against the table; true when it matches.
bool PrintFirstBlockCheck(TStream& file, const PayloadLayout& layout, const PieceTable& table,
                          Bytes& buffer) {
  const PayloadBlockInfo& first = layout.Blocks.front();
  const auto digest =
      first.Complete ? DigestAt(file, first.Offset, kBlockLengthSize + std::int64_t{first.Length},
                                layout.FileSize, buffer)
                     : std::nullopt;
  if (digest == table.FirstBlockDigest) {
    std::printf("First block:  matches its digest in the table\n");
    return true;
  }
  std::printf("First block:  -- does not match its digest in the table: block 1 is damaged\n");
  return false;
}

// The archive bytes piece `index` covers, as "0x0 (0) to 0xFFFFF (1048575)".
std::string PieceRange(const PieceTable& table, std::size_t index) {
  const std::int64_t start = static_cast<std::int64_t>(index) * table.PieceSize;
  return Hex(start) + " to " + Hex(start + table.PieceLength(index) - 1);
}

// Checks every piece of the second block's archive against the table;
// returns what is wrong with them, or nothing when every piece matches.
std::optional<std::string> PrintPieceChecks(TStream& file, const PayloadLayout& layout,
                                            const PieceTable& table, Bytes& buffer) {
  if (layout.Blocks.size() < 2) {
    std::printf("Pieces:       -- block 2 is missing\n");
    return "block 2 is missing";
  }
  const PayloadBlockInfo& second = layout.Blocks[1];
  if (second.Length != table.SecondBlockLength) {
    std::printf("Pieces:       -- the table describes an archive of %" PRId32
                " bytes, block 2 holds %" PRId32 "\n",
                table.SecondBlockLength, second.Length);
    return "block 2 is not the archive the piece table describes";
  }
  const std::size_t count = table.PieceDigests.size();
  std::vector<std::size_t> damaged;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t at = second.ArchiveOffset() + static_cast<std::int64_t>(i) * table.PieceSize;
    if (DigestAt(file, at, table.PieceLength(i), layout.FileSize, buffer) !=
        table.PieceDigests[i]) {
      damaged.push_back(i + 1);
      std::printf("Piece %zu of %zu: block 2's archive bytes %s -- does not match its digest\n",
                  i + 1, count, PieceRange(table, i).c_str());
    }
  }
  if (damaged.empty()) {
    std::printf("Pieces:       %s\n",
                count == 1 ? "the one piece matches its digest"
                           : ("all " + std::to_string(count) + " match their digests").c_str());
    return std::nullopt;
  }
  return "piece " + std::to_string(damaged.front()) + " of block 2" +
         (damaged.size() > 1 ? " and " + std::to_string(damaged.size() - 1) + " more" : "") +
         " do" + (damaged.size() > 1 ? "" : "es") + " not match " +
         (damaged.size() > 1 ? "their digests" : "its digest");
}

// A setup stamped with a piece table: the table, its digest against the
// stamp, and the first block and every piece of the second against the
// table.
void PrintPieceTable(TStream& file, const PayloadLayout& layout, const PieceTable& table,
                     const std::optional<Sha256Digest>& carried) {
  const std::size_t count = table.PieceDigests.size();
  std::printf("Piece table:  at %s, %" PRId32 " bytes: %zu piece%s of %" PRId32
              " bytes over block 2's archive of %" PRId32 " bytes\n",
              Hex(table.Offset).c_str(), table.Size, count, count == 1 ? "" : "s", table.PieceSize,
              table.SecondBlockLength);
  std::printf("Table digest: SHA-256 %s%s\n", HexOf(table.Digest).c_str(),
              StampVerdict(table.Digest, carried).c_str());
  Bytes buffer(static_cast<std::size_t>(table.PieceSize));
  const bool first_matches = PrintFirstBlockCheck(file, layout, table, buffer);
  const std::optional<std::string> pieces_damage = PrintPieceChecks(file, layout, table, buffer);
  if (carried != table.Digest && carried != kUnstampedTableDigest) {
    Warn("the piece table is not the one the launcher was stamped with");
  }
  if (!first_matches) Warn("block 1 does not match its digest in the piece table");
  if (pieces_damage) Warn(*pieces_damage);
}

// The digests that bind the payload to the launcher, checked.
void PrintStampCheck(TStream& file, const PayloadLayout& layout) {
  const std::optional<Sha256Digest> carried = CarriedDigest(file, layout);
  std::optional<PieceTable> table;
  try {
    table = ReadPieceTable(file, layout.LocatedOffset);
  } catch (const EPieceTableDamaged&) {
    std::printf("Piece table:  -- damaged: cut short, or its fields do not hold together\n");
    Warn("the piece table in front of block 1 is damaged");
    return;
  }
  if (table) {
    PrintPieceTable(file, layout, *table, carried);
  } else {
    PrintPayloadDigest(file, layout, carried);
  }
}

void PrintSignature(const PayloadLayout& layout) {
  if (!layout.Certificate) {
    std::printf("Signature:    none (no certificate table)\n");
    return;
  }
  std::printf("Signature:    certificate table at %s, %" PRId32 " bytes\n",
              Hex(layout.Certificate->Offset).c_str(), layout.Certificate->Size);
}

std::int64_t WholeFileSize(const std::string& path, const PayloadLayout& layout) {
  std::error_code error;
  const auto size = std::filesystem::file_size(PathFromUtf8(path), error);
  return error ? layout.FileSize : static_cast<std::int64_t>(size);
}

int ExtractPayloadBlock(const ParsedArgs& args, const std::string& path,
                        const PayloadLayout& layout, const std::string& which) {
  if (which != "1" && which != "2") throw UsageError("--extract takes 1 or 2");
  const auto out_path = args.Value("output");
  if (!out_path) throw UsageError("--extract needs -o FILE");
  RefuseOutputOverInput(*out_path, path, "the setup");
  if (layout.LocatedOffset <= 0) throw ToolError(path + " carries no payload");
  const std::size_t index = which == "1" ? 0 : 1;
  if (index >= layout.Blocks.size() || !layout.Blocks[index].Complete) {
    throw ToolError("block " + which + " of " + path + " is missing or runs past the end");
  }
  const PayloadBlockInfo& block = layout.Blocks[index];
  TFileStream file(path, TFileMode::OpenReadShared);
  file.SetPosition(static_cast<std::int32_t>(block.ArchiveOffset()));
  AtomicOutputFile out(*out_path);
  out.Stream().CopyFrom(file, block.Length);
  out.Commit();
  std::printf("Extracted the archive of block %s (%" PRId32 " bytes) to %s\n", which.c_str(),
              block.Length, Printable(*out_path).c_str());
  return 0;
}

}  // namespace

int RunStamp(const ParsedArgs& args) {
  const std::string& launcher_path = Positional(args, 3, 0);
  const std::string& first = Positional(args, 3, 1);
  const std::string& second = Positional(args, 3, 2);
  const auto out_path = args.Value("output");
  if (!out_path) throw UsageError("stamp needs -o OUT");
  RefuseOutputOverInput(*out_path, launcher_path, "the launcher");
  RefuseOutputOverInput(*out_path, first, "the first archive");
  RefuseOutputOverInput(*out_path, second, "the second archive");
  if (const auto icon = args.Value("icon"))
    RefuseOutputOverInput(*out_path, *icon, "the icon file");
  const Branding branding = BrandingFromOptions(args);

  LauncherImage launcher = PrepareLauncher(launcher_path, branding);
  const auto launcher_size = static_cast<std::int32_t>(launcher.Image.size());
  const std::int32_t first_size = FileSizeOf(first);
  const std::int32_t second_size = FileSizeOf(second);
  const bool has_installer = CheckArchive(first, first_size);
  CheckArchive(second, second_size);
  if (!has_installer && !args.Has("force")) {
    throw ToolError(first + " holds no member \"" + std::string(kInstallerMember) +
                    "\" (use --force to stamp it anyway)");
  }
  const std::int32_t gap = GapFor(StampFormOf(launcher), second_size);
  const std::int64_t total =
      std::int64_t{launcher_size} + gap + 2 * kBlockLengthSize + first_size + second_size;
  if (total > kMaxFileSize) throw ToolError("the stamped setup would exceed 2147483647 bytes");

  AtomicOutputFile out(*out_path);
  const auto stamp =
      WriteSetup(out.Stream(), launcher, {{{first, first_size}, {second, second_size}}});
  out.Commit();
  const std::int32_t offset = launcher_size + gap;
  std::printf("Stamped %s: launcher %" PRId32 " bytes, marker at %s, first block at %s (%" PRId32
              " bytes), second block at %s (%" PRId32 " bytes)\n",
              Printable(*out_path).c_str(), launcher_size, Hex(launcher.Marker).c_str(),
              Hex(offset).c_str(), first_size,
              Hex(std::int64_t{offset} + kBlockLengthSize + first_size).c_str(), second_size);
  if (!stamp.Table.empty()) {
    const std::int64_t pieces = (std::int64_t{second_size} + kPieceSize - 1) / kPieceSize;
    std::printf("Piece table at %s: %zu bytes, %" PRId64
                " piece%s of block 2, SHA-256 %s; the launcher checks the table and block 1 at "
                "every start, installers each piece of block 2 as they read it\n",
                Hex(launcher_size).c_str(), stamp.Table.size(), pieces, pieces == 1 ? "" : "s",
                HexOf(*stamp.Digest).c_str());
  } else if (stamp.Digest) {
    std::printf("Payload SHA-256 %s, checked by the launcher at every start\n",
                HexOf(*stamp.Digest).c_str());
  }
  return 0;
}

int RunPayload(const ParsedArgs& args) {
  const std::string& path = Positional(args, 1, 0);
  const PayloadLayout layout = InspectPayload(path);
  if (layout.MarkerPositions.empty()) {
    throw ToolError(path + " holds no payload marker \"VSK_SIZE\": not a launcher");
  }
  const auto extract = args.Value("extract");
  if (extract) return ExtractPayloadBlock(args, path, layout, *extract);

  // The layout sees what 32-bit positions reach; the file may hold more.
  const std::int64_t file_size = WholeFileSize(path, layout);
  std::printf("Setup %s: %" PRId64 " bytes\n", Printable(path).c_str(), file_size);
  std::printf("Marker:       at %s", Hex(layout.MarkerPositions.front()).c_str());
  if (layout.MarkerPositions.size() > 1) {
    std::printf(" (%zu copies; the launcher uses the first it accepts)",
                layout.MarkerPositions.size());
  }
  std::printf("\n");
  if (!layout.StoredBytes) {
    std::printf("Stored offset: none (the marker ends the file)\n");
  } else if ((*layout.StoredBytes)[0] == kNoPayloadFlag) {
    std::printf("Stored offset: \"X\" -- a launcher without payload\n");
  } else {
    const auto stored = LoadLittleEndian<std::int32_t>(layout.StoredBytes->data());
    std::printf("Stored offset: %s\n", Hex32(stored).c_str());
  }
  PrintSignature(layout);
  if (layout.LocatedOffset <= 0) {
    std::printf("No payload: the launcher would only beep.\n");
    return 0;
  }
  TFileStream file(path, TFileMode::OpenReadShared);
  if (!layout.Blocks.empty()) {
    PrintFirstBlock(layout.Blocks.front(), file_size);
    PrintSecondBlock(layout, file_size);
    PrintStampCheck(file, layout);
  }
  for (std::size_t i = 0; i < layout.Blocks.size(); ++i) {
    const PayloadBlockInfo& block = layout.Blocks[i];
    if (!block.Complete) continue;
    std::printf("\n");
    TStreamWindow archive(file, static_cast<std::int32_t>(block.ArchiveOffset()), block.Length);
    PrintArchiveListing(archive, "in block " + std::to_string(i + 1));
  }
  return 0;
}

}  // namespace vsk::tools
