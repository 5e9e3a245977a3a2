/*
 * Makes sure a member's source delivers exactly its planned size: it reads in calls of at most
 * int32 bytes and then probes for one byte past the end. When the size differs it raises
 * EMemberChanged, naming the source. It also holds helpers the writers share: a wrapping byte sum,
 * the key XOR applied to stored bytes by their offset, and a read-only stream over an existing
 * span that ignores writes.
 */
#include "member_reading.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vsk {

namespace {

// What the source delivered against what the member was planned with.
[[noreturn]] void RaiseChanged(const MemberInput& member, const char* how) {
  throw EMemberChanged(member.Source + " " + how + " while being packed (planned with " +
                       std::to_string(member.Size) + " bytes)");
}

}  // namespace

void ReadMemberBytes(TStream& source, std::span<std::uint8_t> into, const MemberInput& member) {
  std::size_t done = 0;
  while (done < into.size()) {
    // TStream counts in int32, so a span over 2 GiB takes several calls.
    const auto ask = static_cast<std::int32_t>(
        std::min<std::size_t>(into.size() - done, std::numeric_limits<std::int32_t>::max()));
    const std::int32_t got = source.Read(into.data() + done, ask);
    // A read of 0 or less before the span is full counts as the file shrinking.
    if (got <= 0) RaiseChanged(member, "shrank");
    done += static_cast<std::size_t>(got);
  }
}

void ExpectMemberEnd(TStream& source, const MemberInput& member) {
  std::uint8_t probe = 0;
  // One extra byte is enough to show the source grew; its value is not used.
  if (source.Read(&probe, 1) > 0) RaiseChanged(member, "grew");
}

std::uint32_t AddToByteSum(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes)
    sum += b;
  return sum;
}

std::int32_t SpanReadStream::Read(void* buffer, std::int32_t count) {
  // A non-positive count, or a position at or past the end, reads nothing, so callers see the end
  // of the stream.
  if (count <= 0 || position_ >= bytes_.size()) return 0;
  const std::size_t n = std::min(bytes_.size() - position_, static_cast<std::size_t>(count));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return static_cast<std::int32_t>(n);
}

std::int32_t SpanReadStream::Write(const void* /*buffer*/, std::int32_t /*count*/) {
  return 0;
}

std::int32_t SpanReadStream::Seek(std::int32_t offset, TSeekOrigin origin) {
  const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                            : origin == TSeekOrigin::soCurrent
                                ? static_cast<std::int64_t>(position_)
                                : static_cast<std::int64_t>(bytes_.size());
  // position_ takes whatever ClampSeekTarget returns; Read treats any position at or past the end
  // as the end.
  const std::int32_t target = ClampSeekTarget(base, offset);
  position_ = static_cast<std::size_t>(target);
  return target;
}

void ScrambleStoredBytes(std::span<std::uint8_t> bytes, std::int32_t key, std::int64_t first) {
  const auto k = static_cast<std::uint32_t>(key);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The key byte follows the stored offset rather than `i`, so chunks scrambled separately match
    // one pass. With `first` = 6, the first byte takes key byte 2 (6 mod 4), which is the key
    // shifted right by 16 bits.
    const auto index = static_cast<std::uint64_t>(first) + i;
    bytes[i] ^= static_cast<std::uint8_t>(k >> (8 * (index % 4)));
  }
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vsk
