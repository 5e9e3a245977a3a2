// Files past 2 GiB that take no room on disk: a sparse file that reads as
// zero bytes everywhere except in the pieces written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vsk::test {

// Beyond every 32-bit position, with room behind 2^31 for a few pieces.
inline constexpr std::int64_t kPast2GiB = (std::int64_t{1} << 31) + 65536;

struct FilePiece {
  std::int64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

// Creates `path` with `size` bytes, `pieces` written at their offsets;
// returns the path as a string.
std::string WriteSparseFile(const std::filesystem::path& path, std::int64_t size,
                            std::span<const FilePiece> pieces);

}  // namespace vsk::test
