// The Authenticode certificate table of a PE image. Signing appends it to the
// file and names it in data directory 4 of the optional header, whose
// "virtual address" is, for this one directory, a file offset. Every field
// read here comes from an untrusted file: each is range-checked before use.
#include <algorithm>
#include <array>
#include <span>

#include "format/pe_layout.hpp"
#include "vsk/byte_order.hpp"
#include "vsk/payload.hpp"

namespace vsk {

namespace {

using namespace pe;

constexpr std::array<std::uint8_t, 2> kDosSignature = {'M', 'Z'};
constexpr std::array<std::uint8_t, kSignatureSize> kPeSignature = {'P', 'E', 0, 0};
constexpr std::int64_t kNtHeadersSize = kSignatureSize + kCoffHeaderSize;

// Reads exactly `out.size()` bytes at `at`, only when they lie inside the file.
bool ReadExactlyAt(TStream& file, std::int64_t at, std::span<std::uint8_t> out) {
  const auto count = static_cast<std::int32_t>(out.size());
  if (at < 0 || at > std::int64_t{file.Size()} - count) return false;
  file.SetPosition(static_cast<std::int32_t>(at));
  return file.Read(out.data(), count) == count;
}

template <typename T>
std::optional<T> ReadFieldAt(TStream& file, std::int64_t at) {
  std::array<std::uint8_t, sizeof(T)> bytes{};
  if (!ReadExactlyAt(file, at, bytes)) return std::nullopt;
  return LoadLittleEndian<T>(bytes.data());
}

// File offset of the optional header and its declared size, when the file
// starts with a DOS header that leads to a PE signature.
struct OptionalHeader {
  std::int64_t Offset = 0;
  std::uint16_t Size = 0;
};

std::optional<OptionalHeader> FindOptionalHeader(TStream& file) {
  std::array<std::uint8_t, kDosHeaderSize> dos{};
  if (!ReadExactlyAt(file, 0, dos)) return std::nullopt;
  if (!std::equal(kDosSignature.begin(), kDosSignature.end(), dos.begin())) return std::nullopt;
  const std::int64_t nt_at = LoadLittleEndian<std::uint32_t>(dos.data() + kNewHeaderOffsetField);
  std::array<std::uint8_t, kNtHeadersSize> nt{};
  if (!ReadExactlyAt(file, nt_at, nt)) return std::nullopt;
  if (!std::equal(kPeSignature.begin(), kPeSignature.end(), nt.begin())) return std::nullopt;
  const auto size =
      LoadLittleEndian<std::uint16_t>(nt.data() + kPeSignature.size() + kOptionalHeaderSizeField);
  return OptionalHeader{nt_at + kNtHeadersSize, size};
}

}  // namespace

std::optional<CertificateTable> FindCertificateTable(TStream& file) {
  const auto optional = FindOptionalHeader(file);
  if (!optional) return std::nullopt;
  const auto magic = ReadFieldAt<std::uint16_t>(file, optional->Offset);
  if (!magic || (*magic != kPe32Magic && *magic != kPe32PlusMagic)) return std::nullopt;
  const std::int32_t count_field =
      *magic == kPe32Magic ? kPe32DirectoryCountField : kPe32PlusDirectoryCountField;
  const std::int64_t entry_field =
      count_field + 4 + std::int64_t{kSecurityDirectory} * kDirectoryEntrySize;
  // The entry must be one of the directories the header declares, inside
  // the optional header's declared size.
  if (entry_field + kDirectoryEntrySize > optional->Size) return std::nullopt;
  const auto count = ReadFieldAt<std::uint32_t>(file, optional->Offset + count_field);
  if (!count || *count <= kSecurityDirectory) return std::nullopt;
  const auto offset = ReadFieldAt<std::uint32_t>(file, optional->Offset + entry_field);
  const auto size = ReadFieldAt<std::uint32_t>(file, optional->Offset + entry_field + 4);
  if (!offset || !size || *offset == 0 || *size == 0) return std::nullopt;
  // A table must lie behind the headers and wholly inside the file.
  const std::int64_t headers_end = optional->Offset + optional->Size;
  if (*offset < headers_end || std::int64_t{*offset} + *size > file.Size()) return std::nullopt;
  return CertificateTable{*offset, static_cast<std::int32_t>(*size)};
}

}  // namespace vsk
