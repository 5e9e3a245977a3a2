// Reading a member's bytes from its source, which must deliver exactly the
// size the member was planned with: a file that grows or shrinks while it is
// packed would otherwise leave a member that no longer matches its header.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vsk/archive_writer.hpp"
#include "vsk/stream.hpp"

namespace vsk {

// Fills `into` from `source`; EMemberChanged when the source ends first.
void ReadMemberBytes(TStream& source, std::span<std::uint8_t> into, const MemberInput& member);
// EMemberChanged when `source` still has bytes after the member's last.
void ExpectMemberEnd(TStream& source, const MemberInput& member);

// 32-bit wrapping sum of the bytes, continuing from `sum`.
std::uint32_t AddToByteSum(std::uint32_t sum, std::span<const std::uint8_t> bytes);

// Stored byte k of a member is XORed with byte k mod 4 of the key, least
// significant first; `first` is the stored offset of bytes[0]. Readers undo
// exactly this.
void ScrambleStoredBytes(std::span<std::uint8_t> bytes, std::int32_t key, std::int64_t first);

std::span<const std::uint8_t> AsBytes(std::string_view text);

// A read-only stream over bytes that live elsewhere.
class SpanReadStream final : public TStream {
 public:
  explicit SpanReadStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Seek(std::int32_t offset, TSeekOrigin origin) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace vsk
