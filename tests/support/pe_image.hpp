// Small, well-formed PE images made by the tests: a stand-in for the
// launcher as the system loader and signing tools see it (DOS header, PE
// headers, one section), and the fields tests sign or damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vsk::test {

enum class PeKind { kPe32, kPe32Plus };

// Where MinimalPeImage puts its headers.
inline constexpr std::size_t kPeSignatureAt = 0x40;  // e_lfanew
inline constexpr std::size_t kCoffHeaderAt = kPeSignatureAt + 4;
inline constexpr std::size_t kOptionalHeaderSizeAt = kCoffHeaderAt + 16;
inline constexpr std::size_t kOptionalHeaderAt = kCoffHeaderAt + 20;
inline constexpr std::size_t kPeSectionDataAt = 0x200;  // SizeOfHeaders, FileAlignment

// An executable image whose only section holds `section`, padded to the
// file alignment. Unsigned: its security directory is empty.
std::vector<std::uint8_t> MinimalPeImage(std::span<const std::uint8_t> section,
                                         PeKind kind = PeKind::kPe32);

// File offsets of NumberOfRvaAndSizes and of the security directory entry
// (its file offset, then its size) in an image of MinimalPeImage.
std::size_t DirectoryCountAt(PeKind kind);
std::size_t SecurityDirectoryAt(PeKind kind);

// Names the certificate table at `offset`, `size` bytes long, in the image
// at the start of `file`.
void SetSecurityDirectory(std::vector<std::uint8_t>& file, PeKind kind, std::uint32_t offset,
                          std::uint32_t size);

}  // namespace vsk::test
