// LZMA members: archive members of the custom method (index 3) whose
// stored bytes are a small frame followed by raw LZMA2 chunks.
//
// Frame (little-endian):
//   0  3  "LZ2", the method's id
//   3  1  flags: bit 0 the x86 branch conversion was applied before
//         compression, bit 1 the member continues the LZMA2 stream of the
//         member before it (solid), bit 2 the chunks are scrambled with
//         the key; other bits 0
//   4  1  LZMA2 dictionary-size byte of the stream (0-40)
//   5  4  CRC-32 of the member's expanded bytes
//   9  4  continuing members only: distance from the member's first stored
//         byte back to the EntryHeader of the member that began the stream
//   then, with the x86 flag: 1 byte n (at most 16), and n code ranges of
//         the member (4 bytes start, 4 bytes size), ascending, apart
// then the member's slice of the stream: whole chunks, ending where the
// member's bytes end; the last member of a stream also holds its end marker.
//
// A stream that runs through several members keeps its dictionary from one
// to the next. The reader keeps the stream's state between members, so an
// archive expanded member by member in archive order decodes each byte once;
// a member asked for on its own first decodes the members before it in its
// stream, into the dictionary only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vsk/inst_compress.hpp"
#include "vsk/stream.hpp"
#include "vsk/x86_branches.hpp"

namespace vsk {

inline constexpr std::string_view kLzmaMethodId = "LZ2";
inline constexpr std::size_t kLzmaFrameSize = 9;  // the smallest frame
inline constexpr std::size_t kLzmaMaxFrameSize = 13 + 1 + 8 * kMaxX86CodeRanges;

struct LzmaFrame {
  bool X86 = false;
  bool Continues = false;
  bool Scrambled = false;
  std::uint8_t DictionaryProperty = 0;
  std::uint32_t Crc = 0;
  std::uint32_t StreamStartDistance = 0;  // continuing members only
  std::vector<X86CodeRange> CodeRanges;   // with X86 only

  std::size_t Size() const;
};

std::vector<std::uint8_t> EncodeLzmaFrame(const LzmaFrame& frame);
// True when `bytes` begin with the method id: the member is an LZMA member.
bool IsLzmaFrame(std::span<const std::uint8_t> bytes);
// The frame at the front of `bytes`, which IsLzmaFrame accepted;
// ELzmaFrameInvalid for unknown flags, a frame cut short, or code ranges
// too many or out of order.
LzmaFrame DecodeLzmaFrame(std::span<const std::uint8_t> bytes);

// Expands LZMA members for a component; see AttachLzmaMembers.
class LzmaMemberReader {
 public:
  // `component` gives the key and reads the EntryHeaders of a stream's
  // earlier members; it must outlive the reader.
  explicit LzmaMemberReader(TVSInstCompress& component);
  ~LzmaMemberReader();
  LzmaMemberReader(const LzmaMemberReader&) = delete;
  LzmaMemberReader& operator=(const LzmaMemberReader&) = delete;

  // Expands the member whose `source_size` stored bytes start at
  // `source`'s position into `dest` and sets `checksum` to the byte sum of
  // what it wrote. False, with nothing read, when the member is not an LZMA
  // member. Raises ELzma* for a damaged member: a frame, sizes, chunks or
  // CRC that do not hold, or an earlier member of its stream that does not.
  bool Expand(TStream& dest, TStream& source, std::int32_t source_size, std::int32_t expanded_size,
              std::int32_t& checksum);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes `component` expand LZMA members: its OnExpand handler becomes an
// LzmaMemberReader, and method-3 members that are not LZMA members go to the
// handler assigned before, if any. The component must not be copied or moved
// afterwards (the handler refers to it).
void AttachLzmaMembers(TVSInstCompress& component);

}  // namespace vsk
