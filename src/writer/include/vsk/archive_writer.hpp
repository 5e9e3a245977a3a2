// Writes archives that TVSInstCompress reads: the ArchiveHeader, then per
// member its EntryHeader, name and stored bytes. Each member is compressed
// with the archive's method and kept stored when that does not make it
// smaller; with a non-zero key the compressed members' stored bytes are
// scrambled (key flag 2) the way the codec pipeline unscrambles them.
//
// Members stream: they are read piece by piece and their stored bytes go
// to the archive as they are made, so memory depends on the number of
// compressing threads, never on the members' sizes. The archive stream
// must therefore allow seeking back (to complete each EntryHeader).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vsk/archive_format.hpp"
#include "vsk/encoders.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/name_encoding.hpp"
#include "vsk/stream.hpp"

namespace vsk {

// NameLength is a signed 16-bit field.
inline constexpr std::int64_t kMaxMemberNameLength = 32767;
// Sizes, TotalSize and archive positions are signed 32-bit.
inline constexpr std::int64_t kMaxArchiveBytes = std::numeric_limits<std::int32_t>::max();
// The Windows archive bit, set on every member.
inline constexpr std::uint16_t kMemberAttributes = 0x0020;

// Something does not fit the format's fields: a name, a member, the sum of
// the expanded sizes or the archive itself.
class EArchiveLimit : public Exception {
 public:
  explicit EArchiveLimit(std::string message);
};

// A member's source delivered more or fewer bytes than the member was
// planned with: a file that changed while it was being packed.
class EMemberChanged : public Exception {
 public:
  explicit EMemberChanged(std::string message);
};

// LZMA members were asked for from a build that cannot write them.
class ELzmaEncoderUnavailable : public Exception {
 public:
  ELzmaEncoderUnavailable();
};

// MS-DOS packed time (hour << 11 | minute << 5 | second / 2) and date
// ((year - 1980) << 9 | month << 5 | day), in local time.
struct DosTimestamp {
  std::uint16_t FileTime = 0;
  std::uint16_t FileDate = (1 << 5) | 1;  // 1980-01-01, the earliest date
};

// Packs a local calendar time; dates outside 1980-2107 are clamped to the
// nearest representable time.
DosTimestamp PackDosTimestamp(int year, int month, int day, int hour, int minute, int second);
// Packs a time in seconds since 1970-01-01 00:00 UTC as a UTC calendar
// time, clamped to 1980-2107 likewise.
DosTimestamp PackDosTimestampUtc(std::int64_t unix_seconds);

struct ArchiveWriterOptions {
  // kMethodStored, kMethodRLE, kMethodLZH1 or kMethodLH5; also gives the
  // archive's method id.
  std::uint8_t Method = kMethodLH5;
  std::int32_t Key = 0;
  // kMinLevel to kMaxLevel; only LH5 has levels.
  int Level = kDefaultLevel;
  // Reports each member's compression as it goes.
  EncodeProgress Progress;
  // Largest member, sum of expanded sizes and archive length allowed. Only
  // tests lower it.
  std::int64_t SizeLimit = kMaxArchiveBytes;
  // Threads that compress at once (0 counts as 1). The archive is the same
  // byte for byte whatever the number.
  unsigned Jobs = 1;
  // LZMA members (method 3, see vsk/lzma_members.hpp) in place of Method's;
  // the archive keeps Method's id, and members marked KeepBuiltinMethod
  // are written with Method. Level 1-9 picks the LZMA preset.
  bool Lzma = false;
  // With Lzma: one LZMA2 stream runs through each run of consecutive
  // members of one kind (x86 executables, the rest), so they share one
  // dictionary. Without: each member is compressed alone, and stored when
  // that does not make it smaller.
  bool Solid = true;
  // How the members' names are encoded, declared in the archive header.
  // UTF-8 by default: names read the same on every system. The system code
  // page only for readers built before the declaration existed.
  NameEncoding Names = NameEncoding::kUtf8;
};

// One member to append: its name and header facts, and where its bytes
// come from.
struct MemberInput {
  std::string Name;
  // The number of bytes the source must deliver.
  std::int64_t Size = 0;
  DosTimestamp Stamp;
  // Opens the member's bytes at their start. Called on any thread, and a
  // second time when the member ends up stored after all.
  std::function<std::unique_ptr<TStream>()> Open;
  // Names the source in messages (a file's path).
  std::string Source;
  // In an LZMA archive, written with the archive's built-in method all the
  // same: the launcher's own member, which it expands without LZMA.
  bool KeepBuiltinMethod = false;
};

// True when the member's first bytes are an x86 PE image: LZMA members of
// this kind get the x86 branch conversion, and solid streams keep them
// apart from the rest.
bool IsX86ExecutableMember(const MemberInput& member);

// Whether this build can write LZMA members (it links liblzma).
bool CanWriteLzmaMembers();

// How FileMember stamps a file's member. By default with the file's
// modification time as local calendar time, as Windows shows it. With
// LatestUnixTime (seconds since 1970 UTC; `vskarc create` takes it from
// SOURCE_DATE_EPOCH), for reproducible builds: a later modification time
// is clamped to it, and every stamp is UTC calendar time, so the archive
// depends neither on when its files were checked out nor on the machine's
// time zone.
struct MemberTimes {
  std::optional<std::int64_t> LatestUnixTime;
};

// The member input of a file, stamped as `times` says; raises EFOpenError
// when `path` names no regular file that can be queried.
MemberInput FileMember(std::string name, const std::string& path, const MemberTimes& times = {});

// Called on the thread that writes, as each member is begun and completed.
struct MemberEvents {
  std::function<void(std::size_t index)> Started;
  std::function<void(std::size_t index, const EntryHeader& entry)> Added;
};

class CompressionPipeline;

class ArchiveWriter {
 public:
  // Writes the archive header at `archive`'s position (its TotalSize is
  // completed by Finish). std::invalid_argument for a method that cannot be
  // written (custom or unknown).
  ArchiveWriter(TStream& archive, ArchiveWriterOptions options);

  // Appends the members in order, compressing up to Jobs pieces of them at
  // once; returns their headers as written. Raises EArchiveLimit before
  // writing anything when a name is too long or the expanded sizes add up
  // to more than the limit; an archive that would grow beyond the limit
  // raises it as soon as that shows (a compressed member may already be
  // partly written then). EMemberChanged when a source delivers more or
  // fewer bytes than its Size.
  std::vector<EntryHeader> AddMembers(std::span<const MemberInput> members,
                                      const MemberEvents& events = {});
  // Appends one member held in memory; returns its header as written.
  EntryHeader AddMember(std::string_view name, std::span<const std::uint8_t> data,
                        DosTimestamp stamp = {});
  // Appends a file's contents, stamped with its modification time. Raises
  // EFOpenError when it cannot be read as a file.
  EntryHeader AddFile(std::string_view name, const std::string& path);

  // Completes the archive header; the stream is left at the archive's end.
  // TotalSize is the sum of the expanded sizes, plus 1 when the archive ends
  // with empty members, which readers would not reach otherwise.
  void Finish();

  // Sum of the expanded sizes so far.
  std::int64_t TotalSize() const { return total_size_; }
  // Stream position of the archive's end.
  std::int64_t EndPosition() const { return end_position_; }

 private:
  class StoredBytesSink;

  void CheckName(std::string_view name) const;
  // EArchiveLimit, `what` followed by the limit, when `amount` exceeds it.
  void CheckFits(std::int64_t amount, const char* what) const;
  [[noreturn]] void RaiseLimit(const char* what) const;
  // EArchiveLimit when the archive would reach beyond `end`.
  void CheckArchiveFits(std::int64_t end) const;
  // Names and the total of the expanded sizes, before anything is written.
  void CheckMembersFit(std::span<const MemberInput> members) const;
  bool Compresses() const;
  std::vector<EntryHeader> AddBuiltinMembers(std::span<const MemberInput> members,
                                             std::size_t first_index, const MemberEvents& events);
  std::vector<EntryHeader> AddLzmaMembers(std::span<const MemberInput> members,
                                          const MemberEvents& events);
  // Writes `run`, members of one kind, as one LZMA2 stream (solid) or as
  // one stream each.
  void AddLzmaRun(std::span<const MemberInput> run, bool x86, std::size_t first_index,
                  const MemberEvents& events, std::vector<EntryHeader>& entries);
  class LzmaSlice;
  EntryHeader WriteLzmaMember(const MemberInput& member, LzmaSlice& slice);
  void WriteBytes(std::span<const std::uint8_t> bytes);
  EntryHeader WriteMember(std::span<const MemberInput> members, std::size_t index,
                          CompressionPipeline* pipeline);
  // Writes the member's EntryHeader, a placeholder until CompleteEntry, and
  // its name; returns the header as known so far.
  EntryHeader BeginEntry(const MemberInput& member);
  // Writes the completed header at `header_position` and counts the member.
  void CompleteEntry(std::int64_t header_position, const EntryHeader& entry);
  // Writes member `index`'s compressed stream; false when it would not be
  // smaller than the member (its bytes written so far are then dropped).
  bool WriteCompressed(std::span<const MemberInput> members, std::size_t index,
                       CompressionPipeline& pipeline, EntryHeader& entry);
  void WriteStored(const MemberInput& member, EntryHeader& entry);

  TStream& archive_;
  ArchiveWriterOptions options_;
  ArchiveHeader header_;
  std::int32_t header_position_;
  std::int64_t end_position_;
  std::int64_t total_size_ = 0;
  bool ends_with_empty_member_ = false;
};

}  // namespace vsk
