// How an archive's member names are encoded. The ArchiveHeader's Reserved
// field, which earlier readers never read and earlier writers left 0, says
// it: the four bytes "UTF8" declare UTF-8 names; anything else leaves the
// names in the system code page of the machine that reads them, as every
// archive written before the declaration existed has them (the launcher's
// own member name is ASCII and reads the same either way).
//
// Writers declare UTF-8 from every host, so that the same files make the
// same archive on Linux and on Windows, and a name reads the same on every
// system whatever its code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vsk/archive_format.hpp"

namespace vsk {

enum class NameEncoding : std::uint8_t { kSystemCodePage, kUtf8 };

// "UTF8" read as a little-endian 32-bit integer.
inline constexpr std::int32_t kUtf8NamesTag = 0x38465455;

inline NameEncoding NameEncodingOf(const ArchiveHeader& header) {
  return header.Reserved == kUtf8NamesTag ? NameEncoding::kUtf8 : NameEncoding::kSystemCodePage;
}

inline void DeclareNameEncoding(ArchiveHeader& header, NameEncoding encoding) {
  header.Reserved = encoding == NameEncoding::kUtf8 ? kUtf8NamesTag : 0;
}

// A stored member name as UTF-8: checked (the generalised UTF-8 of
// vsk/unicode.hpp, whose lone surrogates Windows file names may hold) for a
// UTF-8 archive; for a code-page archive, converted from the ANSI code page
// on Windows and kept as it is elsewhere (the file system's own bytes).
// Nothing when the bytes are not text of that encoding.
std::optional<std::string> MemberNameToUtf8(std::string_view name, NameEncoding encoding);

// The other way: what a member named `utf8` is stored as; nothing when the
// encoding cannot hold it (a character the ANSI code page lacks).
std::optional<std::string> MemberNameFromUtf8(std::string_view utf8, NameEncoding encoding);

#ifdef _WIN32
// A stored member name as the UTF-16 that Windows file names take; nothing
// when the bytes are not text of that encoding.
std::optional<std::wstring> MemberNameToWide(std::string_view name, NameEncoding encoding);
#endif

}  // namespace vsk
