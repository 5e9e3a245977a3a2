#include "pe_image.hpp"

#include <algorithm>
#include <cstring>

#include "vsk/byte_order.hpp"

namespace vsk::test {

namespace {

constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kDirectoryCount = 16;

std::uint32_t AlignUp(std::size_t value, std::uint32_t alignment) {
  return static_cast<std::uint32_t>((value + alignment - 1) / alignment * alignment);
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
  StoreLittleEndian(bytes.data() + at, value);
}

std::uint16_t OptionalHeaderSize(PeKind kind) {
  return kind == PeKind::kPe32 ? 224 : 240;
}

void PutOptionalHeader(std::vector<std::uint8_t>& image, PeKind kind, std::uint32_t raw_size,
                       std::uint32_t image_size) {
  const std::size_t o = kOptionalHeaderAt;
  const bool plus = kind == PeKind::kPe32Plus;
  Put<std::uint16_t>(image, o, plus ? 0x20B : 0x10B);
  image[o + 2] = 2;                                // linker version
  Put<std::uint32_t>(image, o + 4, raw_size);      // SizeOfCode
  Put<std::uint32_t>(image, o + 16, kSectionRva);  // AddressOfEntryPoint
  Put<std::uint32_t>(image, o + 20, kSectionRva);  // BaseOfCode
  if (plus) {
    Put<std::uint64_t>(image, o + 24, 0x140000000);  // ImageBase
  } else {
    Put<std::uint32_t>(image, o + 28, 0x400000);  // ImageBase
  }
  Put<std::uint32_t>(image, o + 32, kSectionAlignment);
  Put<std::uint32_t>(image, o + 36, kFileAlignment);
  Put<std::uint16_t>(image, o + 40, 4);  // operating system version 4.0
  Put<std::uint16_t>(image, o + 48, 4);  // subsystem version 4.0
  Put<std::uint32_t>(image, o + 56, image_size);
  Put<std::uint32_t>(image, o + 60, static_cast<std::uint32_t>(kPeSectionDataAt));
  Put<std::uint16_t>(image, o + 68, 2);  // Windows GUI
  const std::size_t sizes = o + 72;      // stack and heap reserve and commit
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t value = i % 2 == 0 ? 0x100000 : 0x1000;
    if (plus) {
      Put<std::uint64_t>(image, sizes + 8 * static_cast<std::size_t>(i), value);
    } else {
      Put<std::uint32_t>(image, sizes + 4 * static_cast<std::size_t>(i), value);
    }
  }
  Put<std::uint32_t>(image, DirectoryCountAt(kind), kDirectoryCount);
}

void PutSectionHeader(std::vector<std::uint8_t>& image, PeKind kind, std::size_t section_size,
                      std::uint32_t raw_size) {
  const std::size_t s = kOptionalHeaderAt + OptionalHeaderSize(kind);
  std::memcpy(image.data() + s, ".text", 5);
  Put<std::uint32_t>(image, s + 8, static_cast<std::uint32_t>(section_size));  // VirtualSize
  Put<std::uint32_t>(image, s + 12, kSectionRva);
  Put<std::uint32_t>(image, s + 16, raw_size);
  Put<std::uint32_t>(image, s + 20, static_cast<std::uint32_t>(kPeSectionDataAt));
  Put<std::uint32_t>(image, s + 36, 0x60000020);  // code, execute, read
}

}  // namespace

std::size_t DirectoryCountAt(PeKind kind) {
  return kOptionalHeaderAt + (kind == PeKind::kPe32 ? 92 : 108);
}

std::size_t SecurityDirectoryAt(PeKind kind) {
  return DirectoryCountAt(kind) + 4 + 4 * 8;
}

std::vector<std::uint8_t> MinimalPeImage(std::span<const std::uint8_t> section, PeKind kind) {
  const std::uint32_t raw_size = AlignUp(std::max<std::size_t>(section.size(), 1), kFileAlignment);
  std::vector<std::uint8_t> image(kPeSectionDataAt + raw_size, 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put<std::uint32_t>(image, 0x3C, static_cast<std::uint32_t>(kPeSignatureAt));
  std::memcpy(image.data() + kPeSignatureAt, "PE\0\0", 4);
  Put<std::uint16_t>(image, kCoffHeaderAt, kind == PeKind::kPe32 ? 0x14C : 0x8664);  // Machine
  Put<std::uint16_t>(image, kCoffHeaderAt + 2, 1);  // NumberOfSections
  Put<std::uint16_t>(image, kOptionalHeaderSizeAt, OptionalHeaderSize(kind));
  // Executable; 32-bit machine for PE32, large addresses for PE32+.
  Put<std::uint16_t>(image, kCoffHeaderAt + 18, kind == PeKind::kPe32 ? 0x0102 : 0x0022);
  PutOptionalHeader(image, kind, raw_size,
                    kSectionRva + AlignUp(section.size(), kSectionAlignment));
  PutSectionHeader(image, kind, section.size(), raw_size);
  std::copy(section.begin(), section.end(), image.begin() + kPeSectionDataAt);
  return image;
}

void SetSecurityDirectory(std::vector<std::uint8_t>& file, PeKind kind, std::uint32_t offset,
                          std::uint32_t size) {
  Put<std::uint32_t>(file, SecurityDirectoryAt(kind), offset);
  Put<std::uint32_t>(file, SecurityDirectoryAt(kind) + 4, size);
}

}  // namespace vsk::test
