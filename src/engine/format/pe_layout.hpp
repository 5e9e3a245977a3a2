// Where a PE image keeps the fields this project reads or rewrites: the
// engine's certificate-table reader and vskarc's resource branding. Offsets
// in bytes; "within" names the structure they are counted from.
#pragma once

#include <cstdint>

namespace vsk::pe {

inline constexpr std::uint32_t kDosHeaderSize = 64;
inline constexpr std::uint32_t kNewHeaderOffsetField = 0x3C;  // e_lfanew: where "PE\0\0" starts
inline constexpr std::uint32_t kSignatureSize = 4;            // "PE\0\0"
inline constexpr std::uint32_t kCoffHeaderSize = 20;
inline constexpr std::uint32_t kOptionalHeaderSizeField = 16;  // within the COFF header

inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// NumberOfRvaAndSizes, within the optional header; the data directories
// (8 bytes each: VirtualAddress, Size) follow it.
inline constexpr std::uint32_t kPe32DirectoryCountField = 92;
inline constexpr std::uint32_t kPe32PlusDirectoryCountField = 108;
inline constexpr std::uint32_t kDirectoryEntrySize = 8;

inline constexpr std::uint32_t kResourceDirectory = 2;  // IMAGE_DIRECTORY_ENTRY_RESOURCE
inline constexpr std::uint32_t kSecurityDirectory = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY

}  // namespace vsk::pe
