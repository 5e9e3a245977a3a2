// Paths travel through the engine as UTF-8 and meet Windows as UTF-16 only
// at the edge. Windows file names may hold unpaired surrogates, so both
// directions use the generalised form of UTF-8 that encodes a lone
// surrogate like any other code point (three bytes): every UTF-16 string
// survives the round trip unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk {

// The UTF-8 sequence at the start of `text` (not empty): its length in
// bytes (1 to 4) and its code point, surrogates included; length 0 when
// the bytes there are no well-formed sequence (a stray continuation byte, a
// truncated or overlong sequence, a code point beyond U+10FFFF).
struct Utf8Sequence {
  std::size_t Length = 0;
  char32_t CodePoint = 0;
};
Utf8Sequence DecodeUtf8Sequence(std::string_view text);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF; a surrogate as
// its three-byte form) to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// UTF-16 to UTF-8 (lone surrogates as their three-byte forms). Total: every
// input has an output.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 (with three-byte surrogate forms) to UTF-16; nothing for bytes that
// are not UTF-8: a stray continuation byte, a truncated or overlong
// sequence, or a code point beyond U+10FFFF. Overlong forms are refused so
// that one path has one spelling.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

#ifdef _WIN32
// The same for the wchar_t strings of the Windows API (UTF-16 there).
inline std::string WideToUtf8(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return Utf16ToUtf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}
inline std::optional<std::wstring> Utf8ToWide(std::string_view text) {
  const auto utf16 = Utf8ToUtf16(text);
  if (!utf16) return std::nullopt;
  return std::wstring(reinterpret_cast<const wchar_t*>(utf16->data()), utf16->size());
}
#endif

}  // namespace vsk
