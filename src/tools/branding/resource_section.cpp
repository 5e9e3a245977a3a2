#include "branding/resource_section.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "format/pe_layout.hpp"

namespace vsk::tools {

namespace {

// The section that takes the directory when the old one cannot, and the
// name the old section gets once its bytes are cleared: tools that find
// resources by section name (".rsrc*") then see only the live ones.
constexpr char kResourceSectionName[8] = ".rsrc";
constexpr char kRetiredSectionName[8] = ".oldres";
constexpr std::size_t kResourceNamePrefix = 5;  // ".rsrc"

std::uint32_t CheckedImageSize(std::uint64_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    throw BrandingError("the rewritten image would exceed 4 GiB");
  }
  return static_cast<std::uint32_t>(size);
}

void CheckNothingBehindImage(ByteView file, const PeHeaders& headers) {
  if (file.size() > headers.ImageEnd) {
    throw BrandingError("it carries " + std::to_string(file.size() - headers.ImageEnd) +
                        " bytes behind its image (overlay data, such as a symbol table), which "
                        "rewriting its resources would cut off");
  }
}

// Whether `section` holds the directory and nothing else, so that a new
// directory may take its place.
bool HoldsOnlyResources(const PeSection& section, DataDirectory root) {
  return section.RawSize != 0 && section.VirtualAddress == root.Rva &&
         root.Size >= section.MappedSize();
}

// The address of the section behind `section` in memory, if any.
std::optional<std::uint32_t> NextSectionAddress(const PeHeaders& headers,
                                                const PeSection& section) {
  std::optional<std::uint32_t> next;
  for (const PeSection& other : headers.Sections) {
    if (other.VirtualAddress > section.VirtualAddress) {
      next = std::min(next.value_or(other.VirtualAddress), other.VirtualAddress);
    }
  }
  return next;
}

bool IsLastSection(const PeHeaders& headers, const PeSection& section) {
  return !NextSectionAddress(headers, section) && section.RawEnd() == headers.ImageEnd;
}

// What a directory may take in place of `section` without moving anything:
// its file size, and its memory up to the next section or the image's end.
std::size_t RoomInPlace(const PeHeaders& headers, const PeSection& section) {
  const std::uint32_t end = NextSectionAddress(headers, section).value_or(headers.SizeOfImage);
  const std::uint32_t slot = end > section.VirtualAddress ? end - section.VirtualAddress : 0;
  return std::min(slot, section.RawSize);
}

std::uint32_t NextSectionRva(const PeHeaders& headers) {
  std::uint64_t end = headers.SizeOfImage;
  for (const PeSection& section : headers.Sections)
    end = std::max(end, section.MappedEnd());
  return CheckedImageSize(AlignUp(end, headers.SectionAlignment));
}

void AddToInitializedData(Bytes& out, const PeHeaders& headers, std::int64_t change) {
  const std::size_t at = headers.OptionalHeader + kSizeOfInitializedDataField;
  const auto total = ReadField<std::uint32_t>(out, at, "SizeOfInitializedData");
  // A count the loader ignores; it wraps as the linker's own would.
  WriteField(out, at, static_cast<std::uint32_t>(total + static_cast<std::uint64_t>(change)));
}

// `tree` as the section's data at the end of `out`, from `raw_offset` on
// (the file is cut there or padded up to it); returns the new raw size.
std::uint32_t PlaceAtEnd(Bytes& out, const PeHeaders& headers, std::size_t header_at,
                         std::size_t raw_offset, const Bytes& tree) {
  out.resize(raw_offset, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  PadTo(out, headers.FileAlignment);
  const auto raw_size = static_cast<std::uint32_t>(out.size() - raw_offset);
  WriteField(out, header_at + kSectionVirtualSizeField, static_cast<std::uint32_t>(tree.size()));
  WriteField(out, header_at + kSectionRawSizeField, raw_size);
  WriteField(out, header_at + kSectionRawOffsetField, static_cast<std::uint32_t>(raw_offset));
  return raw_size;
}

void RebuildLastSection(Bytes& out, const PeHeaders& headers, const PeSection& section,
                        const Bytes& tree) {
  const std::uint32_t raw_size =
      PlaceAtEnd(out, headers, section.HeaderOffset, section.RawOffset, tree);
  if ((section.Characteristics & kSectionInitializedData) != 0) {
    AddToInitializedData(out, headers, std::int64_t{raw_size} - section.RawSize);
  }
}

// Overwrites the section's data with `tree` and zeros; its file size and
// place stay.
void OverwriteSection(Bytes& out, const PeSection& section, const Bytes& tree) {
  const auto begin = out.begin() + static_cast<std::ptrdiff_t>(section.RawOffset);
  std::fill_n(std::copy(tree.begin(), tree.end(), begin), section.RawSize - tree.size(), 0);
  WriteField(out, section.HeaderOffset + kSectionVirtualSizeField,
             static_cast<std::uint32_t>(tree.size()));
}

// Clears what the old directory used inside its own section, so that no
// replaced icon or manifest lingers in the file, and renames a section
// that was a resource section by name.
void RetireOldDirectory(Bytes& out, const ImageResources& old, const PeSection& section) {
  for (const FileRange& range : old.Footprint) {
    if (range.Offset >= section.RawOffset && range.Offset + range.Size <= section.RawEnd()) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(range.Offset), range.Size, 0);
    }
  }
  if (std::memcmp(section.Name.data(), kResourceSectionName, kResourceNamePrefix) == 0) {
    std::memcpy(out.data() + section.HeaderOffset, kRetiredSectionName, sizeof kRetiredSectionName);
  }
}

// The header of the section to be appended: behind the last one, where
// the headers still have zero bytes to spare.
std::size_t ReserveSectionHeader(Bytes& out, const PeHeaders& headers) {
  const std::size_t at = headers.SectionTableEnd();
  std::uint64_t first_data = headers.SizeOfHeaders;
  for (const PeSection& section : headers.Sections) {
    if (section.RawSize != 0) first_data = std::min<std::uint64_t>(first_data, section.RawOffset);
  }
  const bool room = at + kSectionHeaderSize <= first_data &&
                    std::all_of(out.begin() + static_cast<std::ptrdiff_t>(at),
                                out.begin() + static_cast<std::ptrdiff_t>(at + kSectionHeaderSize),
                                [](std::uint8_t b) { return b == 0; });
  if (!room || headers.Sections.size() >= std::numeric_limits<std::uint16_t>::max()) {
    throw BrandingError(
        "its new resources do not fit where the old ones were, and its headers have no room "
        "for another section header");
  }
  WriteField(out, headers.NumberOfSectionsField(),
             static_cast<std::uint16_t>(headers.Sections.size() + 1));
  return at;
}

void AppendSection(Bytes& out, const PeHeaders& headers, std::uint32_t rva, const Bytes& tree) {
  const std::size_t header_at = ReserveSectionHeader(out, headers);
  std::memcpy(out.data() + header_at, kResourceSectionName, sizeof kResourceSectionName);
  WriteField(out, header_at + kSectionVirtualAddressField, rva);
  WriteField(out, header_at + kSectionCharacteristicsField,
             kSectionInitializedData | kSectionReadable);
  const auto raw_offset = static_cast<std::size_t>(AlignUp(out.size(), headers.FileAlignment));
  AddToInitializedData(out, headers, PlaceAtEnd(out, headers, header_at, raw_offset, tree));
}

void PointDirectoryAt(Bytes& out, const PeHeaders& headers, std::uint32_t rva, const Bytes& tree) {
  const std::size_t directory = headers.DirectoryField(pe::kResourceDirectory);
  WriteField(out, directory, rva);
  WriteField(out, directory + 4, static_cast<std::uint32_t>(tree.size()));
}

// The image now ends, in memory, with the resource section.
void EndImageWith(Bytes& out, const PeHeaders& headers, std::uint32_t rva, const Bytes& tree) {
  WriteField(out, headers.OptionalHeader + kSizeOfImageField,
             CheckedImageSize(AlignUp(std::uint64_t{rva} + tree.size(), headers.SectionAlignment)));
}

}  // namespace

Bytes WithResources(ByteView file, const PeHeaders& headers, const ImageResources& old,
                    const ResourceList& resources) {
  CheckNothingBehindImage(file, headers);
  const DataDirectory root = ReadDataDirectory(file, headers, pe::kResourceDirectory);
  const PeSection* section = SectionHolding(headers, root.Rva);
  Bytes out(file.begin(), file.end());
  if (section != nullptr && HoldsOnlyResources(*section, root)) {
    const std::uint32_t rva = section->VirtualAddress;
    const Bytes tree = BuildResourceDirectory(resources, rva);
    if (IsLastSection(headers, *section)) {
      RebuildLastSection(out, headers, *section, tree);
      PointDirectoryAt(out, headers, rva, tree);
      EndImageWith(out, headers, rva, tree);
      return out;
    }
    if (tree.size() <= RoomInPlace(headers, *section)) {
      OverwriteSection(out, *section, tree);
      PointDirectoryAt(out, headers, rva, tree);
      return out;
    }
  }
  if (section != nullptr) RetireOldDirectory(out, old, *section);
  const std::uint32_t rva = NextSectionRva(headers);
  const Bytes tree = BuildResourceDirectory(resources, rva);
  AppendSection(out, headers, rva, tree);
  PointDirectoryAt(out, headers, rva, tree);
  EndImageWith(out, headers, rva, tree);
  return out;
}

}  // namespace vsk::tools
