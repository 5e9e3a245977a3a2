// LZMA members: runs of members of one kind, each run one LZMA2 stream
// (solid) or each member a stream of its own. See vsk/lzma_members.hpp for
// the frame in front of each member's slice.
#include <algorithm>
#include <optional>
#include <vector>

#include "lzma_stream_encoder.hpp"
#include "member_reading.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/crc32.hpp"
#include "vsk/lzma.hpp"
#include "vsk/lzma_members.hpp"
#include "vsk/x86_branches.hpp"

namespace vsk {

namespace {

// A member's bytes are read and compressed this much at a time.
constexpr std::size_t kReadStep = 256 * 1024;

// Floor for the dictionary a stream asks for, so even a stream of a few bytes gets a 4 KiB
// dictionary.
constexpr std::uint32_t kSmallestDictionary = 4096;

}  // namespace

// Clamps the stream's size into the range from 4 KiB to `largest`, then walks the property byte up
// from 0 until its dictionary size covers that amount, which gives the smallest property that
// holds it; a 10,000-byte stream stops at the first property whose size reaches 10,000.
std::uint8_t LzmaDictionaryPropertyFor(std::uint64_t bytes, std::uint32_t largest) {
  const std::uint64_t wanted = std::clamp<std::uint64_t>(bytes, kSmallestDictionary, largest);
  std::uint8_t property = 0;
  while (Lzma2Decoder::DictionarySizeFromProperty(property) < wanted)
    ++property;
  return property;
}

ELzmaEncoderUnavailable::ELzmaEncoderUnavailable()
    : Exception("ELzmaEncoderUnavailable",
                "This build cannot create LZMA members (it was built without liblzma)") {}

bool CanWriteLzmaMembers() {
  return CanEncodeLzma();
}

namespace {

// The member's first bytes, as many as the executable probe looks at.
std::vector<std::uint8_t> MemberHead(const MemberInput& member) {
  // An empty member has nothing to probe: the result is an empty head, and the source is never
  // opened.
  if (member.Size <= 0) return {};
  const std::unique_ptr<TStream> source = member.Open();
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(member.Size, kExecutableProbeSize)));
  const auto wanted = static_cast<std::int32_t>(head.size());
  // A short or failed (negative) read is clamped to the range 0 to `wanted`, and the head is cut
  // to the bytes that came, so the probe sees only real bytes.
  const std::int32_t got = std::clamp(source->Read(head.data(), wanted), 0, wanted);
  head.resize(static_cast<std::size_t>(got));
  return head;
}

}  // namespace

// Each call opens the member again and reads only its head.
bool IsX86ExecutableMember(const MemberInput& member) {
  return LooksLikeX86Executable(MemberHead(member));
}

// Where one member's slice of a stream comes from: the stream's encoder
// and the facts its frame records.
class ArchiveWriter::LzmaSlice {
 public:
  LzmaSlice(LzmaStreamEncoder& encoder, bool x86) : encoder_(encoder), x86_(x86) {}

  LzmaStreamEncoder& Encoder() { return encoder_; }
  bool X86() const { return x86_; }
  // Set by the run before each member.
  bool continues = false;
  // True for the member whose end finishes the stream; any other member ends with a flush, and the
  // next member continues the same encoder.
  bool last_in_stream = true;
  // Each frame records the distance from its member's data back to this position.
  std::int64_t stream_start = 0;  // position of the stream's first EntryHeader

 private:
  // Refers to the encoder held in AddLzmaRun's optional, so the slice has to be reset before that
  // encoder is.
  LzmaStreamEncoder& encoder_;
  bool x86_;
};

// Splits the members into maximal runs that agree on KeepBuiltinMethod and, when the built-in
// method is not kept, on whether they look like x86 executables. Each run goes to
// AddBuiltinMembers or AddLzmaRun with its first index, so events carry positions in `members`.
// For example, exe, exe, text, builtin makes three runs: 0-1 as x86, 2 as other, 3 built-in.
std::vector<EntryHeader> ArchiveWriter::AddLzmaMembers(std::span<const MemberInput> members,
                                                       const MemberEvents& events) {
  // Throws before any member of the batch is written, even when every member keeps its built-in
  // method.
  if (!CanEncodeLzma()) throw ELzmaEncoderUnavailable();
  std::vector<EntryHeader> entries;
  entries.reserve(members.size());
  std::size_t i = 0;
  while (i < members.size()) {
    const bool builtin = members[i].KeepBuiltinMethod;
    const bool x86 = !builtin && IsX86ExecutableMember(members[i]);
    std::size_t end = i + 1;
    // Built-in members skip the probe; every other member is opened to read its head.
    while (end < members.size() && members[end].KeepBuiltinMethod == builtin &&
           (builtin || IsX86ExecutableMember(members[end]) == x86)) {
      ++end;
    }
    const std::span<const MemberInput> run = members.subspan(i, end - i);
    if (builtin) {
      const std::vector<EntryHeader> written = AddBuiltinMembers(run, i, events);
      entries.insert(entries.end(), written.begin(), written.end());
    } else {
      AddLzmaRun(run, x86, i, events, entries);
    }
    i = end;
  }
  return entries;
}

// Solid: one encoder for the whole run, sized by the run's total bytes, and only the last member
// finishes the stream. Not solid: a new encoder per member, sized by that member alone. For
// members of 1, 2 and 3 MB, solid gives one stream sized for 6 MB; otherwise three streams sized
// 1, 2 and 3 MB.
void ArchiveWriter::AddLzmaRun(std::span<const MemberInput> run, bool x86, std::size_t first_index,
                               const MemberEvents& events, std::vector<EntryHeader>& entries) {
  std::optional<LzmaStreamEncoder> encoder;
  std::optional<LzmaSlice> slice;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const bool begins_stream = k == 0 || !options_.Solid;
    if (begins_stream) {
      std::uint64_t stream_bytes = 0;
      const std::size_t stream_end = options_.Solid ? run.size() : k + 1;
      for (std::size_t m = k; m < stream_end; ++m)
        stream_bytes += static_cast<std::uint64_t>(run[m].Size);
      // The slice holds a reference into the encoder, so it is dropped before the encoder is
      // destroyed and rebuilt.
      slice.reset();
      encoder.reset();
      encoder.emplace(options_.Level, stream_bytes,
                      x86 ? LzmaContent::kX86Code : LzmaContent::kOther);
      slice.emplace(*encoder, x86);
      // end_position_ is where this stream's first member header is about to be written.
      slice->stream_start = end_position_;
    }
    slice->continues = !begins_stream;
    slice->last_in_stream = !options_.Solid || k + 1 == run.size();
    if (events.Started) events.Started(first_index + k);
    entries.push_back(WriteLzmaMember(run[k], *slice));
    if (events.Added) events.Added(first_index + k, entries.back());
  }
}

EntryHeader ArchiveWriter::WriteLzmaMember(const MemberInput& member, LzmaSlice& slice) {
  const std::int64_t header_position = end_position_;
  const std::int64_t data_position =
      header_position + kEntryHeaderSize + static_cast<std::int64_t>(member.Name.size());
  LzmaFrame frame;
  frame.X86 = slice.X86();
  // Code ranges come from the member's head and its full size; this opens the member once more.
  if (frame.X86)
    frame.CodeRanges = X86CodeRanges(MemberHead(member), static_cast<std::uint64_t>(member.Size));
  frame.Continues = slice.continues;
  frame.Scrambled = options_.Key != 0;
  frame.DictionaryProperty = slice.Encoder().DictionaryProperty();
  const auto frame_size = static_cast<std::int64_t>(frame.Size());
  // Header, name and frame must fit before anything is written.
  CheckArchiveFits(data_position + frame_size);
  // Header and frame are placeholders, completed once the slice is written.
  EntryHeader entry = BeginEntry(member);
  WriteBytes(EncodeLzmaFrame(frame));

  std::int64_t slice_size = 0;
  std::vector<std::uint8_t> out;
  // Each chunk of `out` is scrambled at its offset within the stored data, and that offset counts
  // the frame first. With a 10-byte frame and a first chunk of 100 bytes, the next chunk is
  // scrambled from offset 110.
  const auto emit = [&] {
    CheckArchiveFits(end_position_ + static_cast<std::int64_t>(out.size()));
    if (options_.Key != 0) ScrambleStoredBytes(out, options_.Key, frame_size + slice_size);
    WriteBytes(out);
    slice_size += static_cast<std::int64_t>(out.size());
    out.clear();
  };

  const std::unique_ptr<TStream> source = member.Open();
  std::optional<X86BranchConverter> x86;
  if (frame.X86) x86.emplace(X86Direction::kEncode, frame.CodeRanges);
  // Leaves room ahead of a full read step for the bytes the converter held back, as long as those
  // are no more than kExecutableProbeSize.
  std::vector<std::uint8_t> buffer(kReadStep + kExecutableProbeSize);
  std::size_t carried = 0;  // bytes at the front still waiting for conversion
  std::uint32_t crc = 0;
  std::uint32_t sum = 0;
  // CRC and byte sum cover the original bytes before branch conversion. Bytes the converter
  // returns unconverted move to the buffer's front and are offered again with the next step. On
  // the last step (done == member.Size) the converter is told the input ends.
  for (std::int64_t done = 0; done < member.Size;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kReadStep), member.Size - done));
    const std::span<std::uint8_t> fresh(buffer.data() + carried, n);
    ReadMemberBytes(*source, fresh, member);
    crc = UpdateCrc32(crc, fresh);
    sum = AddToByteSum(sum, fresh);
    done += static_cast<std::int64_t>(n);
    const std::span<std::uint8_t> ready(buffer.data(), carried + n);
    // Without conversion every byte is ready at once, so nothing is carried.
    const std::size_t final_bytes = x86 ? x86->Convert(ready, done == member.Size) : ready.size();
    slice.Encoder().Write(ready.first(final_bytes), out);
    carried = ready.size() - final_bytes;
    std::copy(ready.begin() + static_cast<std::ptrdiff_t>(final_bytes), ready.end(),
              buffer.begin());
    emit();
    if (options_.Progress) options_.Progress(done, member.Size);
  }
  // ReadMemberBytes already caught a source that shrank; this catches one that grew.
  ExpectMemberEnd(*source, member);
  // Ends the slice with a flush, or with the stream's end for its last member.
  slice.Encoder().EndMember(slice.last_in_stream, out);
  emit();

  frame.Crc = crc;
  // For the stream's first member with a 9-byte name, this is kEntryHeaderSize + 9.
  frame.StreamStartDistance = static_cast<std::uint32_t>(data_position - slice.stream_start);
  entry.CompressedSize = static_cast<std::int32_t>(frame_size + slice_size);
  entry.Method = kMethodCustom;
  entry.Checksum = static_cast<std::int32_t>(sum);
  entry.KeyFlag = options_.Key != 0 ? kKeyFlagScrambled : 0;
  // Only a member alone in its stream may fall back to stored, because later slices of a solid run
  // continue this one's dictionary. Empty members are never stored this way. A 1,000-byte member
  // whose frame and slice take 1,040 bytes is rewritten stored.
  if (!options_.Solid && member.Size > 0 && entry.CompressedSize >= member.Size) {
    // Alone and not smaller: stored after all, in the slice's place.
    archive_.SetPosition(static_cast<std::int32_t>(data_position));
    // Moving the end back to the data start makes the stored bytes take the slice's place.
    end_position_ = data_position;
    WriteStored(member, entry);
  } else {
    archive_.SetPosition(static_cast<std::int32_t>(data_position));
    // Rewrites the placeholder frame in place, now that Crc and StreamStartDistance are known.
    archive_.WriteBuffer(EncodeLzmaFrame(frame).data(), static_cast<std::int32_t>(frame_size));
  }
  // Fills in the placeholder header at header_position with the final size, method, checksum and
  // key flag.
  CompleteEntry(header_position, entry);
  return entry;
}

}  // namespace vsk
