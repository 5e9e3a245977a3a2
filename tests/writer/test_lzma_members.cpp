// LZMA members end to end: ArchiveWriter writes them (liblzma), the
// component reads them back through AttachLzmaMembers. Solid streams in
// archive order and out of order, alone, keyed, beside the launcher's own
// member; and every kind of damage ends in a clear error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codec_helpers.hpp"
#include "pe_image.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/crc32.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/inst_compress.hpp"
#include "vsk/lzma_members.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/methods.hpp"
#include "vsk/payload.hpp"

namespace vsk::test {
namespace {

// Pairs a member's name with the exact bytes the writer is given for it; the tests compare
// expanded output against these bytes.
struct NamedData {
  std::string name;
  Bytes data;
};

// An i386 PE image whose code section is full of CALLs to a few targets,
// so the branch conversion has something to do.
Bytes FakeExecutable(std::size_t code_size, std::uint32_t seed) {
  Bytes code = RandomBytes(code_size, seed);
  // The 5-byte bound keeps each CALL inside the buffer, and the step 7 + at % 5 varies the
  // spacing: at 0, 7, 16, 24 and so on.
  for (std::size_t at = 0; at + 5 <= code_size; at += 7 + at % 5) {
    code[at] = 0xE8;
    // Each call aims at one of four absolute targets, 0x1000 to 0x4000, picked by at % 4.
    const auto target = static_cast<std::uint32_t>(0x1000 * (1 + at % 4));
    // The displacement is measured from the end of the instruction (at + 5). For example, at 7 the
    // target is 0x4000, so 0x4000 - 12 = 0x3FF4 is stored. Calls to one target therefore carry
    // different relative bytes.
    StoreLittleEndian<std::uint32_t>(code.data() + at + 1,
                                     target - static_cast<std::uint32_t>(at + 5));
  }
  // The code becomes a single section, so the first test expects exactly one code range, from
  // kPeSectionDataAt to the end of the image.
  return MinimalPeImage(code);
}

// Clause numbers cycle through 53 values, so the text repeats and compresses well. The flavour
// keeps each member's text distinct.
Bytes Text(std::size_t lines, int flavour) {
  Bytes out;
  for (std::size_t i = 0; i < lines; ++i) {
    const Bytes line = ToBytes("licence clause " + std::to_string(i % 53) + " of part " +
                               std::to_string(flavour) + "\n");
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// The tests index this list by position: 0 and 1 are executables, 2, 4 and 6 are text, 3 is empty
// and 5 is incompressible noise. Reordering it breaks their expectations.
std::vector<NamedData> SampleMembers() {
  return {{"bin\\a.dll", FakeExecutable(150000, 1)},
          {"bin\\b.dll", FakeExecutable(90000, 2)},
          {"doc\\a.txt", Text(3000, 1)},
          {"doc\\empty.txt", {}},
          {"doc\\b.txt", Text(5000, 2)},
          {"doc\\noise.bin", RandomBytes(70000, 9)},
          {"doc\\c.txt", Text(200, 3)}};
}

Bytes WriteLzmaArchive(const std::vector<NamedData>& members, ArchiveWriterOptions options = {},
                       const std::string& builtin_name = "") {
  // Lzma and Level are forced here, overriding whatever the caller passed in options.
  options.Lzma = true;
  options.Level = 6;  // a smaller dictionary than 9's keeps the tests quick
  std::vector<MemberInput> inputs;
  for (const auto& m : members) {
    MemberInput input;
    input.Name = m.name;
    input.Size = static_cast<std::int64_t>(m.data.size());
    // The lambda keeps a pointer, not a copy. This is fine because members outlives the writer,
    // which finishes before this function returns.
    const Bytes* data = &m.data;
    input.Open = [data]() -> std::unique_ptr<TStream> {
      return std::make_unique<TMemoryStream>(*data);
    };
    // Only the member whose name equals builtin_name keeps the builtin method. With the default
    // empty name, no named member matches.
    input.KeepBuiltinMethod = m.name == builtin_name;
    inputs.push_back(std::move(input));
  }
  TMemoryStream archive;
  ArchiveWriter writer(archive, options);
  writer.AddMembers(inputs);
  // Finish runs before the bytes are taken, so whatever it appends is included in the result.
  writer.Finish();
  return archive.Memory();
}

// Counts the archive bytes a reader takes.
class CountingStream : public TMemoryStream {
 public:
  explicit CountingStream(std::span<const std::uint8_t> bytes) : TMemoryStream(bytes) {}
  // Only Read is counted, not Seek, and re-reads add up again. delivered is therefore the total
  // volume read, not the number of distinct bytes.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t n = TMemoryStream::Read(buffer, count);
    delivered += n;
    return n;
  }
  std::int64_t delivered = 0;
};

// Every member expanded through one component in archive order.
std::vector<Bytes> ExpandInOrder(TStream& archive, std::int32_t key = 0) {
  // One component expands every member, so state from one member is available to the next in a
  // solid stream. The key must be set before any expansion.
  TVSInstCompress component;
  component.Key = key;
  AttachLzmaMembers(component);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  std::vector<Bytes> out;
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) {
    TMemoryStream dest;
    // ExpandEntry reads the member's data from the archive's current position. The archive-wide
    // method id comes from the archive info, not the entry.
    component.ExpandEntry(dest, archive, m.Entry.CompressedSize, m.Entry.ExpandedSize,
                          m.Entry.Checksum, m.Entry.Method, info.MethodId, m.Entry.KeyFlag);
    out.push_back(dest.Memory());
  });
  return out;
}

Bytes ExpandOne(const Bytes& archive_bytes, const std::string& name) {
  // Each call builds a fresh component with no key, so a lone member gets no help from earlier
  // calls.
  TVSInstCompress component;
  AttachLzmaMembers(component);
  TMemoryStream archive(archive_bytes);
  TMemoryStream dest;
  component.ExpandArchive(archive, dest, name);
  return dest.Memory();
}

std::vector<ArchiveMember> Members(const Bytes& archive_bytes) {
  // Only headers are listed here, so no LZMA handler is attached.
  TVSInstCompress component;
  TMemoryStream archive(archive_bytes);
  const ArchiveInfo info = ReadArchiveInfo(component, archive);
  std::vector<ArchiveMember> members;
  WalkMembers(component, archive, info, [&](const ArchiveMember& m) { members.push_back(m); });
  return members;
}

LzmaFrame FrameOf(const Bytes& archive, const ArchiveMember& m) {
  // The frame header is decoded from the first bytes of the member's stored data.
  return DecodeLzmaFrame(std::span(archive).subspan(static_cast<std::size_t>(m.DataPosition)));
}

TEST(LzmaMembers, SolidArchiveExpandsInOrderReadingEachStoredByteOnce) {
  const auto members = SampleMembers();
  const Bytes bytes = WriteLzmaArchive(members);
  CountingStream archive(bytes);
  const std::vector<Bytes> out = ExpandInOrder(archive);
  ASSERT_EQ(out.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(out[i], members[i].data) << i;
  // Only the headers between members are read twice: no slice is decoded again.
  EXPECT_LT(archive.delivered, static_cast<std::int64_t>(bytes.size()) + 2000);

  // Two streams: the executables (converted) and the rest, each one stream.
  const auto listed = Members(bytes);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Entry.Method, kMethodCustom);
    const LzmaFrame frame = FrameOf(bytes, listed[i]);
    // Only indices 0 and 1, the executables, carry the x86 conversion.
    EXPECT_EQ(frame.X86, i < 2) << i;
    if (frame.X86) {
      EXPECT_EQ(frame.CodeRanges,
                (std::vector<X86CodeRange>{
                    {kPeSectionDataAt,
                     static_cast<std::uint32_t>(members[i].data.size() - kPeSectionDataAt)}}));
    }
    // Indices 0 and 2 each open a stream: the executables' stream and the rest's stream. Every
    // other member continues the stream before it, including the empty one at 3.
    EXPECT_EQ(frame.Continues, i != 0 && i != 2) << i;
    EXPECT_EQ(frame.Crc, Crc32(members[i].data)) << i;
  }
}

TEST(LzmaMembers, MemberAskedForAloneDecodesItsPredecessors) {
  const auto members = SampleMembers();
  const Bytes bytes = WriteLzmaArchive(members);
  // These cases cover member 1, which continues 0; member 4, reached through 2 and the empty 3;
  // the last member, 6; and the empty member 3 itself.
  for (const std::size_t i : {1u, 4u, 6u, 3u})
    EXPECT_EQ(ExpandOne(bytes, members[i].name), members[i].data) << members[i].name;

  // Out of order through one component: back, then forward again.
  TVSInstCompress component;
  AttachLzmaMembers(component);
  // The indices go from 6 back to 2 and then forward to 5. A new archive stream is opened each
  // time, but the same component is reused.
  for (const std::size_t i : {6u, 2u, 5u, 4u}) {
    TMemoryStream archive(bytes);
    TMemoryStream dest;
    component.ExpandArchive(archive, dest, members[i].name);
    EXPECT_EQ(dest.Memory(), members[i].data) << members[i].name;
  }
}

TEST(LzmaMembers, NonSolidKeyedAndBuiltinMembersRoundTrip) {
  const auto members = SampleMembers();
  const Bytes alone = WriteLzmaArchive(members, {.Solid = false});
  TMemoryStream archive(alone);
  const auto out = ExpandInOrder(archive);
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(out[i], members[i].data) << i;
  const auto listed = Members(alone);
  // Without a solid stream, the noise at index 5 does not shrink, so it falls back to stored.
  EXPECT_EQ(listed[5].Entry.Method, kMethodStored);  // noise: not smaller alone
  EXPECT_FALSE(FrameOf(alone, listed[4]).Continues);

  const Bytes keyed = WriteLzmaArchive(members, {.Key = 0x5A17});
  TMemoryStream keyed_archive(keyed);
  const auto keyed_out = ExpandInOrder(keyed_archive, 0x5A17);
  for (std::size_t i = 0; i < members.size(); ++i)
    EXPECT_EQ(keyed_out[i], members[i].data);
  TMemoryStream without_key(keyed);
  // Reading the keyed archive with key 0 must raise EInvalidKey rather than return wrong bytes.
  EXPECT_THROW(ExpandInOrder(without_key), EInvalidKey);

  // The launcher's member stays LH5 and splits the streams around it.
  auto with_installer = members;
  // The installer member is inserted at index 3, which shifts the later sample members up by one.
  with_installer.insert(with_installer.begin() + 3,
                        {std::string(kInstallerMember), FakeExecutable(40000, 7)});
  const Bytes setup = WriteLzmaArchive(with_installer, {}, std::string(kInstallerMember));
  const auto setup_members = Members(setup);
  EXPECT_EQ(setup_members[3].Entry.Method, kMethodLH5);
  TMemoryStream setup_archive(setup);
  const auto setup_out = ExpandInOrder(setup_archive);
  for (std::size_t i = 0; i < with_installer.size(); ++i)
    EXPECT_EQ(setup_out[i], with_installer[i].data) << i;
  // Without LZMA support the launcher still finds and expands its member.
  TVSInstCompress plain;
  TMemoryStream plain_archive(setup);
  TMemoryStream installer;
  plain.ExpandArchive(plain_archive, installer, std::string(kInstallerMember));
  EXPECT_EQ(installer.Memory(), with_installer[3].data);
}

template <typename E>
void ExpectRaises(const Bytes& bytes, const std::string& name, const char* what) {
  EXPECT_THROW(ExpandOne(bytes, name), E) << what;
}

// Returns a reference into the caller's copy, at an offset from the member's data start, so
// assigning to it edits that copy in place.
std::uint8_t& StoredByte(Bytes& bytes, const ArchiveMember& m, std::size_t offset) {
  return bytes[static_cast<std::size_t>(m.DataPosition) + offset];
}

void SetExpandedSize(Bytes& bytes, const ArchiveMember& m, std::int32_t size) {
  // The stored data sits after the name, which sits after the fixed-size entry header, so stepping
  // back both lengths lands on the header.
  const auto header = static_cast<std::size_t>(m.DataPosition) - m.Name.size() - kEntryHeaderSize;
  EntryHeader entry = m.Entry;
  entry.ExpandedSize = size;
  const auto encoded = EncodeEntryHeader(entry);
  // The re-encoded header has the same size, so it overwrites the old one without moving later
  // bytes.
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header));
}

TEST(LzmaMembers, DamagedMembersRaiseClearErrors) {
  const auto members = SampleMembers();
  const Bytes good = WriteLzmaArchive(members);
  const auto listed = Members(good);
  // The empty member at 3 lies between, so reaching index 4 requires decoding index 2's slice
  // first.
  const std::string second_text = members[4].name;  // continues doc\a.txt's stream

  Bytes flipped = good;
  // The damage lands 40 bytes into the compressed data, past the frame header.
  StoredByte(flipped, listed[2], kLzmaFrameSize + 40) ^= 0x10;
  // Whatever the decoder makes of it, it never passes as good.
  EXPECT_THROW(ExpandOne(flipped, members[2].name), Exception);
  // And a member after it in the stream cannot be reached.
  ExpectRaises<ELzmaStreamBroken>(flipped, second_text, "after a damaged predecessor");

  Bytes crc = good;
  StoredByte(crc, listed[2], 5) ^= 1;
  ExpectRaises<ELzmaBadCrc>(crc, members[2].name, "CRC");

  Bytes dictionary = good;
  // Offset 4 is the dictionary byte and offset 3 holds the flags, going by what these cases
  // expect.
  StoredByte(dictionary, listed[2], 4) = 41;
  ExpectRaises<ELzmaDictionaryTooLarge>(dictionary, members[2].name, "dictionary byte 41");
  StoredByte(dictionary, listed[2], 4) = 39;  // 3 GiB: within the format, beyond the reader
  ExpectRaises<ELzmaDictionaryTooLarge>(dictionary, members[2].name, "dictionary 3 GiB");

  Bytes flags = good;
  StoredByte(flags, listed[2], 3) |= 0x80;
  ExpectRaises<ELzmaFrameInvalid>(flags, members[2].name, "unknown flag");

  // The size is changed by one in each direction, and both must fail.
  for (const std::int32_t delta : {-1, 1}) {
    Bytes sized = good;
    SetExpandedSize(sized, listed[2], listed[2].Entry.ExpandedSize + delta);
    ExpectRaises<ELzmaMemberSize>(sized, members[2].name, "expanded size off by one");
  }

  // The archive cut inside a member's slice.
  const Bytes truncated(good.begin(), good.begin() + listed[4].DataPosition + 30);
  ExpectRaises<ELzmaMemberSize>(truncated, members[4].name, "truncated slice");

  Bytes distance = good;
  // Offset 9 holds a 32-bit distance back to the stream start. A huge value points before the
  // archive, while 3 lands inside a member rather than at a stream start.
  StoreLittleEndian<std::uint32_t>(&StoredByte(distance, listed[4], 9), 0x7FFFFFF0);
  ExpectRaises<ELzmaFrameInvalid>(distance, members[4].name, "stream start before the archive");
  StoreLittleEndian<std::uint32_t>(&StoredByte(distance, listed[4], 9), 3);
  ExpectRaises<ELzmaStreamBroken>(distance, members[4].name, "stream start inside a member");
}

TEST(LzmaMembers, OtherCustomMembersGoToTheHandlerAssignedBefore) {
  // A custom member of someone else's: not an LZMA frame.
  TMemoryStream archive;
  {
    // The data is stored, so it is the raw 16 letters, which do not form an LZMA frame.
    ArchiveWriter writer(archive, {.Method = kMethodStored});
    writer.AddMember("x", ToBytes("ABCDEFGHIJKLMNOP"));
    writer.Finish();
  }
  Bytes bytes = archive.Memory();
  const auto listed = Members(bytes);
  bytes[static_cast<std::size_t>(listed[0].DataPosition) - listed[0].Name.size() -
        kEntryHeaderSize + 16] = kMethodCustom;  // Method byte of the EntryHeader
  TVSInstCompress component;
  int calls = 0;
  // OnExpand is assigned before AttachLzmaMembers, which must pass frames it does not recognise on
  // to this handler.
  component.OnExpand = [&](TStream&, TStream& source, std::int32_t size, std::int32_t,
                           const std::string&, std::int32_t& checksum) {
    ++calls;
    EXPECT_EQ(source.Position(), listed[0].DataPosition);  // the frame probe read nothing
    // The handler has to consume exactly size bytes itself and report a checksum. The header's own
    // checksum lets verification pass.
    source.Seek(size, TSeekOrigin::soCurrent);
    checksum = listed[0].Entry.Checksum;
  };
  AttachLzmaMembers(component);
  TMemoryStream in(bytes);
  TMemoryStream dest;
  component.ExpandArchive(in, dest, "x");
  // The handler must run exactly once, for the single member.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vsk::test
