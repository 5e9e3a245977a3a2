// SHA-256 (FIPS 180-4): the digests that bind a setup's payload to its
// launcher image. `vskarc stamp` writes one into the image; the launcher
// compares what it reads with the digest in its own memory, so a file put
// at the setup's path cannot bring a payload of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vsk {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

// Which code compresses the blocks. Both give the same digests; the
// portable code is there for processors without SHA instructions, and to be
// measured against them.
enum class Sha256Code {
  kFastest,   // the processor's SHA instructions (x86 SHA extensions) where it has them
  kPortable,  // plain C++ on every processor
};

class Sha256 {
 public:
  explicit Sha256(Sha256Code code = Sha256Code::kFastest);
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given so far; the object is spent afterwards.
  Sha256Digest Finish();

  // Whether this object compresses with the processor's SHA instructions.
  bool UsesShaInstructions() const { return sha_instructions_; }

 private:
  void CompressBlocks(const std::uint8_t* blocks, std::size_t count);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
  bool sha_instructions_;
};

// Whether this processor has the SHA instructions that Sha256Code::kFastest
// uses (and this build can use them).
bool HaveShaInstructions();

// The digest as 64 lower-case hexadecimal digits.
inline std::string HexOf(const Sha256Digest& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    text += "0123456789abcdef"[byte >> 4];
    text += "0123456789abcdef"[byte & 15];
  }
  return text;
}

}  // namespace vsk
