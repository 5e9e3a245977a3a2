// The headers of a PE image (PE32 or PE32+) as branding needs them: where
// each header lies in the file, the sections, the data directories, and the
// fields a layout change must keep right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "branding/brand_bytes.hpp"

namespace vsk::tools {

enum class PeFormat { kPe32, kPe32Plus };

inline constexpr std::size_t kSectionHeaderSize = 40;

// Offsets of fields inside the optional header; PE32 and PE32+ agree on
// these (they part only after the image base and the stack sizes).
inline constexpr std::size_t kSizeOfInitializedDataField = 8;
inline constexpr std::size_t kSizeOfImageField = 56;
inline constexpr std::size_t kCheckSumField = 64;

// Offsets of fields inside a section header.
inline constexpr std::size_t kSectionVirtualSizeField = 8;
inline constexpr std::size_t kSectionVirtualAddressField = 12;
inline constexpr std::size_t kSectionRawSizeField = 16;
inline constexpr std::size_t kSectionRawOffsetField = 20;
inline constexpr std::size_t kSectionCharacteristicsField = 36;

inline constexpr std::uint32_t kSectionInitializedData =
    0x00000040;                                                // IMAGE_SCN_CNT_INITIALIZED_DATA
inline constexpr std::uint32_t kSectionReadable = 0x40000000;  // IMAGE_SCN_MEM_READ

struct PeSection {
  std::size_t HeaderOffset = 0;  // file offset of its 40-byte header
  std::array<std::uint8_t, 8> Name{};
  std::uint32_t VirtualSize = 0;
  std::uint32_t VirtualAddress = 0;
  std::uint32_t RawSize = 0;
  std::uint32_t RawOffset = 0;
  std::uint32_t Characteristics = 0;

  // What the loader maps: VirtualSize, or the raw size where a linker left
  // VirtualSize 0.
  std::uint32_t MappedSize() const { return VirtualSize != 0 ? VirtualSize : RawSize; }
  std::uint64_t MappedEnd() const { return std::uint64_t{VirtualAddress} + MappedSize(); }
  std::uint64_t RawEnd() const { return std::uint64_t{RawOffset} + RawSize; }
};

struct DataDirectory {
  std::uint32_t Rva = 0;
  std::uint32_t Size = 0;
};

struct PeHeaders {
  PeFormat Format = PeFormat::kPe32;
  std::size_t CoffHeader = 0;      // file offset of the COFF file header
  std::size_t OptionalHeader = 0;  // file offset of the optional header
  std::size_t SectionTable = 0;    // file offset of the first section header
  std::size_t DirectoryTable = 0;  // file offset of data directory 0
  std::uint32_t DirectoryCount = 0;
  std::uint32_t SectionAlignment = 0;
  std::uint32_t FileAlignment = 0;
  std::uint32_t SizeOfHeaders = 0;
  std::uint32_t SizeOfImage = 0;
  std::vector<PeSection> Sections;
  // Where the image ends in the file: behind the section whose raw data
  // ends last (or behind the headers). Bytes beyond it are overlay data.
  std::uint64_t ImageEnd = 0;

  std::size_t NumberOfSectionsField() const { return CoffHeader + 2; }
  std::size_t DirectoryField(std::size_t index) const { return DirectoryTable + 8 * index; }
  std::size_t SectionTableEnd() const {
    return SectionTable + kSectionHeaderSize * Sections.size();
  }
};

// Reads the headers at the start of `file`; BrandingError when it is not a
// PE image or its headers contradict themselves or the file's size.
PeHeaders ReadPeHeaders(ByteView file);

// Data directory `index`, all zero when the header has fewer.
DataDirectory ReadDataDirectory(ByteView file, const PeHeaders& headers, std::size_t index);

// The file offset of `rva` when `size` bytes from there lie in the raw data
// of one section.
std::optional<std::size_t> FileOffsetOfRva(const PeHeaders& headers, std::uint32_t rva,
                                           std::uint32_t size);

// The section whose mapped range holds `rva`.
const PeSection* SectionHolding(const PeHeaders& headers, std::uint32_t rva);

// The file offset of the CheckSum field when `file` is a PE image that
// declares a checksum (a non-zero field); a zero field means "none".
std::optional<std::size_t> DeclaredChecksumField(ByteView file);

}  // namespace vsk::tools
