/*
 * Writes an archive to a seekable stream. The constructor writes a provisional archive header at
 * the stream's position, and each AddMembers call checks every name and the running total of
 * expanded sizes before it writes anything. Each member is then written as its entry header, its
 * name and its data. The data is either the compressed output of a CompressionPipeline, passed
 * through a StoredBytesSink that gives up once the output would not be smaller, or a plain copy of
 * the member, which then overwrites whatever compressed bytes were already written. end_position_
 * follows the archive's end through every write, each entry header is rewritten in place once its
 * sizes and checksum are known, and Finish rewrites the archive header with the final TotalSize,
 * so it belongs after the last member.
 */
#include "vsk/archive_writer.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "compression_pipeline.hpp"
#include "member_file.hpp"
#include "member_reading.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/methods.hpp"
#include "vsk/unicode.hpp"

namespace vsk {

namespace {

// The writable method with index `method`, or std::invalid_argument.
const MethodInfo& WritableMethod(std::uint8_t method) {
  // An index FindMethod does not know and a row IsWritableMethod rejects end in the same
  // std::invalid_argument, which the constructor raises before anything is written.
  const MethodInfo* row = FindMethod(method);
  if (row == nullptr || !IsWritableMethod(*row)) {
    throw std::invalid_argument("no encoder for method " + MethodDisplayName(method));
  }
  return *row;
}

// A stored member is copied this much at a time.
constexpr std::size_t kStoredCopySize = 256 * 1024;

// RaiseLimit appends the limit to these prefixes; with the default SizeLimit the message reads
// "Archive would grow beyond 2147483647 bytes".
constexpr const char* kTotalTooLarge = "Members add up to more than ";
constexpr const char* kArchiveTooLarge = "Archive would grow beyond ";

std::string Bytes(std::int64_t limit) {
  return std::to_string(limit) + " bytes";
}

}  // namespace

EArchiveLimit::EArchiveLimit(std::string message)
    : Exception("EArchiveLimit", std::move(message)) {}

EMemberChanged::EMemberChanged(std::string message)
    : Exception("EMemberChanged", std::move(message)) {}

// Size and stamp are taken once, here. Open reopens the path on every call, so a file whose length
// changes afterwards is caught while its bytes are read.
MemberInput FileMember(std::string name, const std::string& path, const MemberTimes& times) {
  const auto facts = QueryMemberFile(path);
  if (!facts) throw EFOpenError(path);
  MemberInput member;
  member.Name = std::move(name);
  member.Size = facts->Size;
  // With LatestUnixTime, a file modified at 2000 with a latest time of 1000 is stamped from 1000,
  // as UTC calendar time; without it the stamp QueryMemberFile gives is used unchanged.
  member.Stamp = times.LatestUnixTime
                     ? PackDosTimestampUtc(std::min(facts->ModifiedUnixTime, *times.LatestUnixTime))
                     : facts->Stamp;
  // The path is captured by value, so Open stays usable after this returns and on any worker
  // thread.
  member.Open = [path]() -> std::unique_ptr<TStream> {
    return std::make_unique<TFileStream>(path, TFileMode::OpenReadShared);
  };
  member.Source = path;
  return member;
}

DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second) {
  // Earlier years give the default 1980-01-01 00:00 stamp. Later ones saturate to the last
  // representable second, because year - 1980 has only the 7 bits above bit 9, so at most 127.
  if (year < 1980) return DosTimestamp{};
  if (year > 2107) {
    year = 2107;
    month = 12;
    day = 31;
    hour = 23;
    minute = 59;
    second = 59;
  }
  DosTimestamp stamp;
  // Two-second resolution; a leap second counts as 59.
  stamp.FileTime =
      static_cast<std::uint16_t>(std::clamp(hour, 0, 23) << 11 | std::clamp(minute, 0, 59) << 5 |
                                 std::clamp(second, 0, 59) / 2);
  // Example: 2024-03-15 13:45:31 packs the date as 44 << 9 | 3 << 5 | 15 = 22639 and the time as
  // 13 << 11 | 45 << 5 | 31 / 2 = 28079.
  stamp.FileDate = static_cast<std::uint16_t>((year - 1980) << 9 | std::clamp(month, 1, 12) << 5 |
                                              std::clamp(day, 1, 31));
  return stamp;
}

DosTimestamp PackDosTimestampUtc(std::int64_t unix_seconds) {
  using namespace std::chrono;
  // Outside these bounds PackDosTimestamp clamps anyway; inside them the
  // calendar arithmetic below cannot overflow.
  constexpr std::int64_t kFirst = 315'532'800;   // 1980-01-01 00:00:00
  constexpr std::int64_t kLast = 4'354'819'199;  // 2107-12-31 23:59:59
  // floor<days> gives the UTC calendar day, and hh_mm_ss splits the rest. Example: kFirst + 90061
  // is 1980-01-02 01:01:01.
  const sys_seconds when{seconds{std::clamp(unix_seconds, kFirst, kLast)}};
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss time{when - day};
  return PackDosTimestamp(
      static_cast<int>(date.year()), static_cast<int>(unsigned{date.month()}),
      static_cast<int>(unsigned{date.day()}), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
}

ArchiveWriter::ArchiveWriter(TStream& archive, ArchiveWriterOptions options)
    : archive_(archive),
      options_(std::move(options)),
      header_position_(archive.Position()),
      end_position_(header_position_) {
  header_.Signature = kArchiveSignature;
  const std::string_view id = WritableMethod(options_.Method).Id;
  std::copy(id.begin(), id.end(), header_.MethodId.begin());
  header_.ArchiveType = caMulti;
  // The archive header is flagged for any non-zero key; each entry sets its own KeyFlag later.
  header_.KeyFlag = options_.Key != 0 ? kKeyFlagScrambled : 0;
  DeclareNameEncoding(header_, options_.Names);
  // The header goes out now with TotalSize unset, and Finish overwrites it at header_position_.
  // end_position_ starts at that position and grows from here.
  WriteBytes(EncodeArchiveHeader(header_));
}

void ArchiveWriter::CheckName(std::string_view name) const {
  // Also keeps the int16 NameLength cast in BeginEntry in range.
  if (static_cast<std::int64_t>(name.size()) > kMaxMemberNameLength) {
    throw EArchiveLimit("Member name longer than " + Bytes(kMaxMemberNameLength));
  }
  // An archive that declares UTF-8 holds nothing else, or readers would
  // refuse (or misread) the name.
  if (options_.Names == NameEncoding::kUtf8 && !Utf8ToUtf16(name)) {
    throw EArchiveLimit("Member name is not UTF-8 text");
  }
}

void ArchiveWriter::CheckFits(std::int64_t amount, const char* what) const {
  if (amount > options_.SizeLimit) RaiseLimit(what);
}

void ArchiveWriter::CheckArchiveFits(std::int64_t end) const {
  CheckFits(end, kArchiveTooLarge);
}

void ArchiveWriter::RaiseLimit(const char* what) const {
  throw EArchiveLimit(std::string(what) + Bytes(options_.SizeLimit));
}

void ArchiveWriter::WriteBytes(std::span<const std::uint8_t> bytes) {
  // WriteBytes alone advances end_position_. The direct WriteBuffer calls in CompleteEntry and
  // Finish only rewrite bytes already counted.
  archive_.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  end_position_ += static_cast<std::int64_t>(bytes.size());
}

bool ArchiveWriter::Compresses() const {
  return options_.Method != kMethodStored;
}

void ArchiveWriter::CheckMembersFit(std::span<const MemberInput> members) const {
  // Starts from the members of earlier calls, so the limit covers the whole archive. Example: with
  // a limit of 100 and 90 already written, sizes 5 and 0 check 95 and then 96, and both pass.
  std::int64_t total = total_size_;
  for (const MemberInput& member : members) {
    // Raised before any member is written, like the name and total checks.
    if (member.Size < 0)
      throw std::invalid_argument("member " + member.Name + " has a negative size");
    CheckName(member.Name);
    // An empty member may need the one extra unit of TotalSize (see Finish).
    CheckFits(total + std::max<std::int64_t>(member.Size, 1), kTotalTooLarge);
    total += member.Size;
  }
}

std::vector<EntryHeader> ArchiveWriter::AddMembers(std::span<const MemberInput> members,
                                                   const MemberEvents& events) {
  CheckMembersFit(members);
  // AddBuiltinMembers numbers the events from 0, the positions in the caller's span.
  if (options_.Lzma) return AddLzmaMembers(members, events);
  return AddBuiltinMembers(members, 0, events);
}

std::vector<EntryHeader> ArchiveWriter::AddBuiltinMembers(std::span<const MemberInput> members,
                                                          std::size_t first_index,
                                                          const MemberEvents& events) {
  // A single pipeline serves the whole span, so workers run ahead into later members while earlier
  // ones are written. When nothing compresses, the pointer stays null and every member is copied
  // stored.
  std::unique_ptr<CompressionPipeline> pipeline;
  if (Compresses()) {
    pipeline = std::make_unique<CompressionPipeline>(members, options_.Method, options_.Level,
                                                     options_.Jobs);
  }
  std::vector<EntryHeader> entries;
  entries.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (events.Started) events.Started(first_index + i);
    entries.push_back(WriteMember(members, i, pipeline.get()));
    if (events.Added) events.Added(first_index + i, entries.back());
  }
  return entries;
}

// Takes a member's compressed stream as it comes and writes it, scrambled
// when keyed, while it stays smaller than the member.
class ArchiveWriter::StoredBytesSink {
 public:
  // The caller computes room from end_position_ after the name, so it counts only the member's
  // stored bytes.
  StoredBytesSink(ArchiveWriter& writer, std::int64_t expanded_size, std::int64_t room)
      : writer_(writer), expanded_size_(expanded_size), room_(room) {}

  // False, writing nothing, once the stream would no longer be smaller.
  bool Write(std::vector<std::uint8_t> bytes) {
    const std::int64_t after = written_ + static_cast<std::int64_t>(bytes.size());
    // Equal length counts as not smaller. Example: a 1000-byte member with 990 bytes written and a
    // 10-byte piece gives after = 1000, so the member is stored instead.
    if (after >= expanded_size_) return false;
    if (after > room_) writer_.RaiseLimit(kArchiveTooLarge);
    // Passing written_ gives the scrambler each piece's offset within the member's stored bytes,
    // so the pieces together are scrambled as one run.
    if (writer_.options_.Key != 0) ScrambleStoredBytes(bytes, writer_.options_.Key, written_);
    writer_.WriteBytes(bytes);
    written_ = after;
    return true;
  }

  std::int64_t Written() const { return written_; }

 private:
  ArchiveWriter& writer_;
  std::int64_t expanded_size_;
  std::int64_t room_;  // stored bytes that still fit within the size limit
  std::int64_t written_ = 0;
};

EntryHeader ArchiveWriter::WriteMember(std::span<const MemberInput> members, std::size_t index,
                                       CompressionPipeline* pipeline) {
  const MemberInput& member = members[index];
  // Empty members never reach the pipeline, and the pipeline makes no task for them either, so its
  // pieces stay in step with the members written.
  const bool try_compression = pipeline != nullptr && member.Size > 0;
  // Readers address the archive with signed 32-bit positions. A stored
  // member's length is known now; a compressed one is checked as it grows.
  const std::int64_t header_position = end_position_;
  const std::int64_t data_position =
      header_position + kEntryHeaderSize + static_cast<std::int64_t>(member.Name.size());
  // A stored member is checked for its full length here. A compressed one is checked only for
  // header and name, and the sink checks the rest as it grows.
  CheckFits(data_position + (try_compression ? 0 : member.Size), kArchiveTooLarge);
  EntryHeader entry = BeginEntry(member);
  // WriteCompressed runs only when try_compression holds, because && stops at a false left side.
  const bool compressed = try_compression && WriteCompressed(members, index, *pipeline, entry);
  if (!compressed) {
    // Stored after all: the stored bytes take the place of the shorter
    // compressed ones, so nothing of those stays behind.
    archive_.SetPosition(static_cast<std::int32_t>(data_position));
    end_position_ = data_position;
    WriteStored(member, entry);
  }
  CompleteEntry(header_position, entry);
  return entry;
}

EntryHeader ArchiveWriter::BeginEntry(const MemberInput& member) {
  EntryHeader entry;
  entry.NameLength = static_cast<std::int16_t>(member.Name.size());
  entry.FileTime = member.Stamp.FileTime;
  entry.FileDate = member.Stamp.FileDate;
  entry.Attributes = kMemberAttributes;
  entry.ExpandedSize = static_cast<std::int32_t>(member.Size);
  // A placeholder: CompressedSize, Method, Checksum and KeyFlag keep their defaults until
  // CompleteEntry rewrites this header.
  WriteBytes(EncodeEntryHeader(entry));
  WriteBytes(AsBytes(member.Name));
  return entry;
}

void ArchiveWriter::CompleteEntry(std::int64_t header_position, const EntryHeader& entry) {
  archive_.SetPosition(static_cast<std::int32_t>(header_position));
  // Only the fixed header is rewritten; the name after it is left untouched.
  archive_.WriteBuffer(EncodeEntryHeader(entry).data(), kEntryHeaderSize);
  archive_.SetPosition(static_cast<std::int32_t>(end_position_));
  total_size_ += entry.ExpandedSize;
  // Only the last member written counts, so empty, empty, 5 bytes leaves the flag false.
  ends_with_empty_member_ = entry.ExpandedSize == 0;
}

bool ArchiveWriter::WriteCompressed(std::span<const MemberInput> members, std::size_t index,
                                    CompressionPipeline& pipeline, EntryHeader& entry) {
  const MemberInput& member = members[index];
  // The sink's room is what the limit leaves after this member's header and name.
  StoredBytesSink sink(*this, member.Size, options_.SizeLimit - end_position_);
  // The joiner passes on only whole bytes as pieces arrive; its Finish call writes what remains at
  // the member's end.
  Lh5BitJoiner joiner;
  for (;;) {
    const StoredPiece piece = pipeline.NextPiece();
    joiner.Append(piece.Bits);
    if (!sink.Write(joiner.TakeCompleteBytes())) break;
    if (options_.Progress) options_.Progress(piece.InputDone, member.Size);
    // Pieces of the member are taken until its EndsMember piece, and each one passes the sink
    // before progress is reported.
    if (!piece.EndsMember) continue;
    if (!sink.Write(joiner.Finish())) break;
    entry.CompressedSize = static_cast<std::int32_t>(sink.Written());
    entry.Method = options_.Method;
    entry.Checksum = piece.Sum;
    entry.KeyFlag = options_.Key != 0 ? kKeyFlagScrambled : 0;
    return true;
  }
  // Cancels this member's remaining tasks and stops its reading, so the next NextPiece belongs to
  // the following member.
  pipeline.Abandon(index);
  return false;
}

void ArchiveWriter::WriteStored(const MemberInput& member, EntryHeader& entry) {
  // Checked again in full, because a compressed attempt may have failed only after part of it was
  // written.
  CheckFits(end_position_ + member.Size, kArchiveTooLarge);
  // This is a second Open when compression was tried first.
  const std::unique_ptr<TStream> source = member.Open();
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::int64_t>(member.Size, kStoredCopySize)));
  std::uint32_t sum = 0;
  for (std::int64_t done = 0; done < member.Size;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), member.Size - done));
    const std::span<std::uint8_t> chunk(buffer.data(), n);
    ReadMemberBytes(*source, chunk, member);
    sum = AddToByteSum(sum, chunk);
    WriteBytes(chunk);
    done += static_cast<std::int64_t>(n);
  }
  // After exactly Size bytes, the source must have nothing more to give.
  ExpectMemberEnd(*source, member);
  if (options_.Progress) options_.Progress(member.Size, member.Size);
  // Stored members are never scrambled: the reader copies them as they are.
  entry.CompressedSize = static_cast<std::int32_t>(member.Size);
  entry.Method = kMethodStored;
  entry.Checksum = static_cast<std::int32_t>(sum);
  entry.KeyFlag = 0;
}

EntryHeader ArchiveWriter::AddMember(std::string_view name, std::span<const std::uint8_t> data,
                                     DosTimestamp stamp) {
  MemberInput member;
  member.Name = std::string(name);
  member.Size = static_cast<std::int64_t>(data.size());
  member.Stamp = stamp;
  // The span is captured, not the bytes, and AddMembers uses it before AddMember returns.
  member.Open = [data]() -> std::unique_ptr<TStream> {
    return std::make_unique<SpanReadStream>(data);
  };
  member.Source = "member " + member.Name;
  // A one-element span, so front() is this member's header.
  return AddMembers(std::span(&member, 1)).front();
}

EntryHeader ArchiveWriter::AddFile(std::string_view name, const std::string& path) {
  // The default MemberTimes stamps the file with its local modification time.
  const MemberInput member = FileMember(std::string(name), path);
  return AddMembers(std::span(&member, 1)).front();
}

void ArchiveWriter::Finish() {
  // Readers stop walking once the expanded sizes passed reach TotalSize, so
  // empty members at the end would be out of their reach with the plain
  // sum; one more lets the walk run on to the archive's end. AddMember's
  // checks keep this within 32 bits.
  header_.TotalSize = static_cast<std::int32_t>(total_size_ + (ends_with_empty_member_ ? 1 : 0));
  const ArchiveHeaderBytes bytes = EncodeArchiveHeader(header_);
  archive_.SetPosition(header_position_);
  archive_.WriteBuffer(bytes.data(), kArchiveHeaderSize);
  // Leaves the stream at the archive's end for whatever follows.
  archive_.SetPosition(static_cast<std::int32_t>(end_position_));
}

}  // namespace vsk
