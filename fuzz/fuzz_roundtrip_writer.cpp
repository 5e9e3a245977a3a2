// The archive writer against the reader: members, method and key come from
// the input. Every member the writer adds must be reached by the walk with
// the header it was written with, and every name must expand to all of its
// members (names match without regard to ASCII case) in archive order.
//
// Input: [config: bits 0-1 method (stored, RLE, LZH1, LH5), bit 2 keyed,
//         bits 3-7 LH5 level (value % 9 + 1)]
//        (built as roundtrip_lzma with FUZZ_LZMA: LZMA members, added all
//        at once; bits 0-1 then choose solid (0-2) or not (3), and the level
//        is the LZMA preset)
//        [key: 4 bytes] [count: 1 + count % 4 members], then per member
//        [name: bits 0-1 length 0-3, bits 2-7 three letters from "aAb\"]
//        [size: 2 bytes] [data: up to size bytes].
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "vsk/archive_walk.hpp"
#include "vsk/archive_writer.hpp"
#include "vsk/exceptions.hpp"
#include "vsk/lzma_members.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/methods.hpp"

namespace {

// Caps one run: a few members of a few kilobytes each still cross the
// pipeline's buffers and the encoders' windows.
constexpr std::size_t kMaxInputSize = 1 << 15;
constexpr int kMaxMembers = 4;
constexpr std::array<std::uint8_t, 4> kMethods = {vsk::kMethodStored, vsk::kMethodRLE,
                                                  vsk::kMethodLZH1, vsk::kMethodLH5};
// Few letters, two of them one letter in two cases, so names often match.
constexpr std::array<char, 4> kNameLetters = {'a', 'A', 'b', '\\'};

struct Member {
  std::string name;
  std::span<const std::uint8_t> data;
  vsk::EntryHeader entry;
};

std::string NameFrom(std::uint8_t bits) {
  std::string name;
  const int length = bits & 3;
  for (int i = 0; i < length; ++i)
    name += kNameLetters[(bits >> (2 + 2 * i)) & 3];
  return name;
}

std::vector<Member> ReadMembers(vsk::fuzz::InputReader& input) {
  std::vector<Member> members(static_cast<std::size_t>(1 + input.Byte() % kMaxMembers));
  for (Member& member : members) {
    member.name = NameFrom(input.Byte());
    const std::size_t size = input.Byte() | static_cast<std::size_t>(input.Byte()) << 8;
    member.data = input.Take(size);
  }
  return members;
}

// What expanding `name` must give: every matching member, in archive order.
std::vector<std::uint8_t> Expected(const std::vector<Member>& members, const std::string& name) {
  std::vector<std::uint8_t> out;
  for (const Member& member : members) {
    if (vsk::SameMemberName(member.name, name))
      out.insert(out.end(), member.data.begin(), member.data.end());
  }
  return out;
}

bool SameHeader(const vsk::EntryHeader& a, const vsk::EntryHeader& b) {
  return a.NameLength == b.NameLength && a.ExpandedSize == b.ExpandedSize &&
         a.CompressedSize == b.CompressedSize && a.Method == b.Method && a.Checksum == b.Checksum &&
         a.KeyFlag == b.KeyFlag;
}

void CheckWalk(vsk::TVSInstCompress& component, vsk::TMemoryStream& archive,
               const std::vector<Member>& members, std::uint8_t method) {
  archive.SetPosition(0);
  const vsk::ArchiveInfo info = vsk::ReadArchiveInfo(component, archive);
  if (info.MethodId != vsk::FindMethod(method)->Id) vsk::fuzz::Fail("wrong method id");
  std::size_t reached = 0;
  vsk::WalkMembers(component, archive, info, [&](const vsk::ArchiveMember& seen) {
    if (reached >= members.size()) vsk::fuzz::Fail("the walk reads past the last member");
    const Member& written = members[reached++];
    if (seen.Name != written.name || !SameHeader(seen.Entry, written.entry)) {
      vsk::fuzz::Fail("member " + std::to_string(reached) + " reads back differently");
    }
  });
  if (reached != members.size()) {
    vsk::fuzz::Fail("the walk reaches " + std::to_string(reached) + " of " +
                    std::to_string(members.size()) + " members");
  }
}

void CheckExpansion(vsk::TVSInstCompress& component, vsk::TMemoryStream& archive,
                    const std::vector<Member>& members) {
  for (const Member& member : members) {
    archive.SetPosition(0);
    vsk::TMemoryStream dest;
    component.ExpandArchive(archive, dest, member.name);
    if (dest.Memory() != Expected(members, member.name)) {
      vsk::fuzz::Fail("member \"" + member.name + "\" expands differently");
    }
  }
}

#ifdef FUZZ_LZMA
constexpr bool kLzma = true;
#else
constexpr bool kLzma = false;
#endif

// Adds the members: one by one, or for LZMA all at once, so that solid
// streams run through them.
void AddAll(vsk::ArchiveWriter& writer, std::vector<Member>& members) {
  if (!kLzma) {
    for (Member& member : members)
      member.entry = writer.AddMember(member.name, member.data);
    return;
  }
  std::vector<vsk::MemberInput> inputs;
  for (const Member& member : members) {
    vsk::MemberInput input;
    input.Name = member.name;
    input.Size = static_cast<std::int64_t>(member.data.size());
    input.Open = [bytes = member.data]() -> std::unique_ptr<vsk::TStream> {
      return std::make_unique<vsk::TMemoryStream>(bytes);
    };
    inputs.push_back(std::move(input));
  }
  const std::vector<vsk::EntryHeader> entries = writer.AddMembers(inputs);
  for (std::size_t i = 0; i < members.size(); ++i)
    members[i].entry = entries[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vsk::fuzz::InputReader input({data, std::min(size, kMaxInputSize)});
  const std::uint8_t config = input.Byte();
  const std::uint8_t method = kLzma ? vsk::kMethodLH5 : kMethods[config & 3];
  const auto key = static_cast<std::int32_t>(input.Word32());
  vsk::ArchiveWriterOptions options;
  options.Method = method;
  options.Key = (config & 4) != 0 ? key : 0;
  options.Level = vsk::kMinLevel + (config >> 3) % (vsk::kMaxLevel - vsk::kMinLevel + 1);
  options.Lzma = kLzma;
  options.Solid = (config & 3) != 3;
  std::vector<Member> members = ReadMembers(input);

  vsk::TMemoryStream archive;
  vsk::ArchiveWriter writer(archive, options);
  AddAll(writer, members);
  writer.Finish();

  vsk::TVSInstCompress component;
  component.Key = options.Key;
  if (kLzma) vsk::AttachLzmaMembers(component);
  try {
    CheckWalk(component, archive, members, method);
    CheckExpansion(component, archive, members);
  } catch (const vsk::Exception& failure) {
    vsk::fuzz::Fail("reading the archive raised " + failure.ClassName() + ": " + failure.Message());
  }
  return 0;
}
