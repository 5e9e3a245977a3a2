/*
 * Parses the headers of a PE32 or PE32+ image into PeHeaders, rejecting headers that contradict
 * each other or the file's size. ReadPeHeaders runs its steps in a fixed order, and each step uses
 * offsets the previous one stored. It finds the COFF header behind the MZ pointer, then reads the
 * optional header, then the section table that follows it. The lookups read only the finished
 * PeHeaders. DeclaredChecksumField repeats the whole parse.
 */
#include "branding/pe_file.hpp"

#include "format/pe_layout.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

namespace vsk::tools {

namespace {

using namespace pe;

constexpr std::size_t kSectionAlignmentField = 32;
constexpr std::size_t kFileAlignmentField = 36;
constexpr std::size_t kSizeOfHeadersField = 60;

BrandingError Damaged(const std::string& what) {
  return BrandingError("its PE headers are damaged: " + what);
}

// Finds the COFF header behind the DOS header's pointer and "PE\0\0".
std::size_t FindCoffHeader(ByteView file) {
  if (file.size() < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z') {
    throw BrandingError("not a Windows program (no MZ header)");
  }
  const auto pe_at = ReadField<std::uint32_t>(file, kNewHeaderOffsetField, "the PE header pointer");
  if (!InBounds(file.size(), pe_at, 4 + kCoffHeaderSize) || file[pe_at] != 'P' ||
      file[pe_at + 1] != 'E' || file[pe_at + 2] != 0 || file[pe_at + 3] != 0) {
    throw BrandingError("not a Windows program (no PE header)");
  }
  return pe_at + 4;
}

// Needs headers.OptionalHeader set. The magic decides the format, and the format decides where the
// directory count lies.
void ReadOptionalHeader(ByteView file, PeHeaders& headers, std::size_t optional_size) {
  const std::size_t o = headers.OptionalHeader;
  const auto magic = ReadField<std::uint16_t>(file, o, "the optional header");
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    char text[80];
    std::snprintf(text, sizeof text, "not a PE32 or PE32+ image (optional header magic 0x%X)",
                  unsigned{magic});
    throw BrandingError(text);
  }
  headers.Format = magic == kPe32Magic ? PeFormat::kPe32 : PeFormat::kPe32Plus;
  const std::size_t count_field =
      headers.Format == PeFormat::kPe32 ? kPe32DirectoryCountField : kPe32PlusDirectoryCountField;
  // Without this check, the room computation below would underflow in unsigned arithmetic, and the
  // count field could lie outside the declared header.
  if (optional_size < count_field + 4) throw Damaged("the optional header is too short");
  headers.SectionAlignment =
      ReadField<std::uint32_t>(file, o + kSectionAlignmentField, "alignment");
  headers.FileAlignment = ReadField<std::uint32_t>(file, o + kFileAlignmentField, "alignment");
  headers.SizeOfImage = ReadField<std::uint32_t>(file, o + kSizeOfImageField, "SizeOfImage");
  headers.SizeOfHeaders = ReadField<std::uint32_t>(file, o + kSizeOfHeadersField, "SizeOfHeaders");
  // Only the directories that fit in the declared optional header count.
  const std::size_t room = (optional_size - count_field - 4) / kDirectoryEntrySize;
  const auto declared = ReadField<std::uint32_t>(file, o + count_field, "NumberOfRvaAndSizes");
  // Example: a header declares 16 directories but has 80 bytes after the count field, and entries
  // are 8 bytes as DirectoryField assumes. Room is 10, so DirectoryCount becomes 10 and
  // ReadDataDirectory returns zeros for the rest.
  headers.DirectoryCount = static_cast<std::uint32_t>(std::min<std::size_t>(declared, room));
  headers.DirectoryTable = o + count_field + 4;
}

// has_single_bit is false for zero, so a zero alignment fails here too.
void CheckAlignments(const PeHeaders& headers) {
  if (!std::has_single_bit(headers.FileAlignment) ||
      !std::has_single_bit(headers.SectionAlignment) ||
      headers.FileAlignment > headers.SectionAlignment) {
    throw Damaged("file alignment " + std::to_string(headers.FileAlignment) +
                  " and section alignment " + std::to_string(headers.SectionAlignment) +
                  " are not powers of two with the first no larger");
  }
}

// Assumes the whole 40-byte header lies in the file, which ReadSections checks for the table
// before calling. The name is copied raw, without stopping at a zero byte.
PeSection ReadSectionHeader(ByteView file, std::size_t at) {
  PeSection section;
  section.HeaderOffset = at;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), section.Name.size(),
              section.Name.begin());
  section.VirtualSize = ReadField<std::uint32_t>(file, at + kSectionVirtualSizeField, "a section");
  section.VirtualAddress =
      ReadField<std::uint32_t>(file, at + kSectionVirtualAddressField, "a section");
  section.RawSize = ReadField<std::uint32_t>(file, at + kSectionRawSizeField, "a section");
  section.RawOffset = ReadField<std::uint32_t>(file, at + kSectionRawOffsetField, "a section");
  section.Characteristics =
      ReadField<std::uint32_t>(file, at + kSectionCharacteristicsField, "a section");
  if (section.RawSize == 0) section.RawOffset = 0;  // no file data, whatever the pointer says
  return section;
}

void ReadSections(ByteView file, PeHeaders& headers, std::size_t count) {
  if (count == 0) throw Damaged("the image has no sections");
  // The table must fit both the file and SizeOfHeaders. ReadPeHeaders has already checked
  // SizeOfHeaders against the file size.
  if (!InBounds(file.size(), headers.SectionTable, count * kSectionHeaderSize) ||
      headers.SectionTable + count * kSectionHeaderSize > headers.SizeOfHeaders) {
    throw Damaged("the section table lies outside the headers");
  }
  // ImageEnd starts at the header end, so sections whose data end earlier do not lower it. RawEnd
  // is 64-bit, so offset plus size cannot wrap.
  headers.ImageEnd = headers.SizeOfHeaders;
  for (std::size_t i = 0; i < count; ++i) {
    PeSection section = ReadSectionHeader(file, headers.SectionTable + i * kSectionHeaderSize);
    if (section.RawSize != 0 && section.RawEnd() > file.size()) {
      throw Damaged("section " + std::to_string(i + 1) +
                    "'s data lies past the end of the file (is it truncated?)");
    }
    headers.ImageEnd = std::max(headers.ImageEnd, section.RawEnd());
    headers.Sections.push_back(section);
  }
}

}  // namespace

PeHeaders ReadPeHeaders(ByteView file) {
  PeHeaders headers;
  headers.CoffHeader = FindCoffHeader(file);
  const auto optional_size =
      ReadField<std::uint16_t>(file, headers.CoffHeader + kOptionalHeaderSizeField, "COFF header");
  const auto section_count =
      ReadField<std::uint16_t>(file, headers.NumberOfSectionsField(), "COFF header");
  headers.OptionalHeader = headers.CoffHeader + kCoffHeaderSize;
  ReadOptionalHeader(file, headers, optional_size);
  CheckAlignments(headers);
  // Checked before ReadSections, which compares the section table against SizeOfHeaders and starts
  // ImageEnd from it.
  if (headers.SizeOfHeaders > file.size()) throw Damaged("SizeOfHeaders exceeds the file");
  headers.SectionTable = headers.OptionalHeader + optional_size;
  ReadSections(file, headers, section_count);
  return headers;
}

DataDirectory ReadDataDirectory(ByteView file, const PeHeaders& headers, std::size_t index) {
  // An index beyond the usable entries yields Rva 0 and Size 0, which ReadImageResources treats as
  // no resources.
  if (index >= headers.DirectoryCount) return {};
  const std::size_t at = headers.DirectoryField(index);
  return {ReadField<std::uint32_t>(file, at, "a data directory"),
          ReadField<std::uint32_t>(file, at + 4, "a data directory")};
}

// The first section holding the whole range wins. Example: VirtualAddress 0x1000, RawSize 0x200,
// VirtualSize 0x180. Then rva 0x1100 with size 0x40 maps to RawOffset plus 0x100, but rva 0x1160
// with size 0x40 fails, since it ends past 0x180.
std::optional<std::size_t> FileOffsetOfRva(const PeHeaders& headers, std::uint32_t rva,
                                           std::uint32_t size) {
  for (const PeSection& section : headers.Sections) {
    // Only the part that is both in the file and mapped holds file bytes.
    const std::uint32_t in_file = std::min(section.RawSize, section.MappedSize());
    if (rva >= section.VirtualAddress && InBounds(in_file, rva - section.VirtualAddress, size)) {
      return std::size_t{section.RawOffset} + (rva - section.VirtualAddress);
    }
  }
  return std::nullopt;
}

// Tests the mapped range, so a section with no file data can still hold rva. The pointer refers
// into headers.Sections.
const PeSection* SectionHolding(const PeHeaders& headers, std::uint32_t rva) {
  for (const PeSection& section : headers.Sections) {
    if (rva >= section.VirtualAddress && rva < section.MappedEnd()) return &section;
  }
  return nullptr;
}

// A parse failure yields nullopt just as a zero field does, so callers cannot tell a damaged image
// from one without a checksum.
std::optional<std::size_t> DeclaredChecksumField(ByteView file) {
  try {
    const PeHeaders headers = ReadPeHeaders(file);
    const std::size_t at = headers.OptionalHeader + kCheckSumField;
    if (ReadField<std::uint32_t>(file, at, "CheckSum") == 0) return std::nullopt;
    return at;
  } catch (const BrandingError&) {
    return std::nullopt;
  }
}

}  // namespace vsk::tools
