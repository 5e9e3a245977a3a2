#include "vsk/unicode.hpp"

#include <cstdint>

namespace vsk {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Length of the sequence a lead byte starts and the bits it contributes;
// 0 for a byte that cannot lead.
unsigned SequenceLength(std::uint8_t lead, char32_t& bits) {
  if (lead < 0x80) {
    bits = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    bits = lead & 0x1Fu;
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    bits = lead & 0x0Fu;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    bits = lead & 0x07u;
    return 4;
  }
  return 0;
}

// The smallest code point each sequence length may carry.
constexpr char32_t kMinimumOf[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | c >> 18);
    byte(0x80 | (c >> 12 & 0x3F));
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

Utf8Sequence DecodeUtf8Sequence(std::string_view text) {
  char32_t c = 0;
  const unsigned length = SequenceLength(static_cast<std::uint8_t>(text.front()), c);
  if (length == 0 || text.size() < length) return {};
  for (unsigned k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(text[k]);
    if ((next & 0xC0) != 0x80) return {};
    c = c << 6 | (next & 0x3Fu);
  }
  if (c < kMinimumOf[length] || c > kMaxCodePoint) return {};
  return {length, c};
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t high = unit - 0xD800u;
      const char32_t low = text[++i] - 0xDC00u;
      AppendUtf8(out, 0x10000 + (high << 10 | low));
    } else {
      AppendUtf8(out, unit);  // a lone surrogate keeps its three-byte form
    }
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(text.substr(i));
    if (sequence.Length == 0) return std::nullopt;
    const char32_t c = sequence.CodePoint;
    // A surrogate pair spelt as two three-byte forms has a four-byte spelling.
    if (IsLowSurrogate(static_cast<char16_t>(c)) && c <= 0xFFFF && !out.empty() &&
        IsHighSurrogate(out.back())) {
      return std::nullopt;
    }
    AppendUtf16(out, c);
    i += sequence.Length;
  }
  return out;
}

}  // namespace vsk
