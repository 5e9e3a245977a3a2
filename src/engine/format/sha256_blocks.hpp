// The two ways SHA-256 compresses 64-byte blocks into its state: plain C++,
// and the x86 SHA extensions. sha256.cpp picks one per object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vsk::sha256_blocks {

inline constexpr std::size_t kBlockSize = 64;

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes: one per round.
extern const std::uint32_t kRoundConstants[64];

// Compresses `count` whole blocks from `blocks` into `state`.
void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

// Whether the processor has the SHA extensions (with SSSE3 and SSE4.1,
// which the code around them uses). Always false where this build cannot
// use them.
bool HaveShaExtensions();

// The same as CompressPortable with the SHA extensions; call it only where
// HaveShaExtensions() is true.
void CompressShaExtensions(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

}  // namespace vsk::sha256_blocks
