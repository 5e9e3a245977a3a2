#include "strings.hpp"

#include <windows.h>

#include <span>

#include "files.hpp"
#include "vsk/codec_pipeline.hpp"
#include "vsk/decoders.hpp"
#include "vsk/memory_stream.hpp"
#include "vsk/unicode.hpp"

namespace vsk::installer {
namespace {

// Where one language's LH5-compressed table lies in kPackedTexts. The
// readable tables are strings_tables.hpp; strings_pack makes the packed
// form from them (the program carries about a third of their size).
struct PackedTable {
  std::uint16_t offset;
  std::uint16_t packed_size;
  std::uint16_t expanded_size;
};

#include "strings_packed.inc"

struct Language {
  const wchar_t* tag;
  LANGID primary;  // PRIMARYLANGID of the UI languages it serves
};

// In the order of kPackedTables.
constexpr Language kLanguages[] = {
    {L"en", LANG_ENGLISH}, {L"de", LANG_GERMAN},   {L"fr", LANG_FRENCH},
    {L"es", LANG_SPANISH}, {L"it", LANG_ITALIAN},  {L"pt-BR", LANG_PORTUGUESE},
    {L"ru", LANG_RUSSIAN}, {L"ja", LANG_JAPANESE}, {L"zh-CN", LANG_CHINESE},
    {L"ko", LANG_KOREAN},
};
static_assert(std::size(kLanguages) == std::size(kPackedTables));

wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

// The part of a tag before "-" or "_", in lower case.
std::wstring PrimaryOf(std::wstring_view tag) {
  std::wstring primary;
  for (const wchar_t c : tag) {
    if (c == L'-' || c == L'_') break;
    primary += AsciiLower(c);
  }
  return primary;
}

}  // namespace

std::vector<std::wstring_view> LanguageTags() {
  std::vector<std::wstring_view> tags;
  for (const Language& language : kLanguages)
    tags.push_back(language.tag);
  return tags;
}

std::size_t ChooseLanguage(std::wstring_view tag) {
  const std::wstring wanted = PrimaryOf(tag);
  for (std::size_t i = 0; i < std::size(kLanguages); ++i)
    if (!wanted.empty() && PrimaryOf(kLanguages[i].tag) == wanted) return i;
  const LANGID primary = PRIMARYLANGID(GetUserDefaultUILanguage());
  for (std::size_t i = 0; i < std::size(kLanguages); ++i)
    if (kLanguages[i].primary == primary) return i;
  return 0;
}

std::string RawTable(std::size_t language) {
  const PackedTable& table = kPackedTables[language < std::size(kPackedTables) ? language : 0];
  TMemoryStream source(std::span(kPackedTexts + table.offset, table.packed_size));
  TMemoryStream expanded;
  CodecState state(source, expanded, table.packed_size, 0, false, {});
  DecodeLH5(state, table.expanded_size);
  state.Flush();
  const std::vector<std::uint8_t>& bytes = expanded.Memory();
  return {bytes.begin(), bytes.end()};
}

Strings::Strings(std::size_t language) {
  // The tables are checked UTF-8 (the table test), so this never falls back.
  const std::wstring all = vsk::Utf8ToWide(RawTable(language)).value_or(std::wstring());
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find(L'\0', start);
    texts_.emplace_back(all, start, end - start);
    start = end + 1;
  }
  texts_.resize(kTextCount);  // the table test keeps every table complete
}

std::wstring Strings::Format(Text text, std::initializer_list<std::wstring_view> arguments) const {
  const std::wstring& pattern = Get(text);
  std::wstring result;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const wchar_t c = pattern[i];
    const std::size_t argument = i + 1 < pattern.size() ? pattern[i + 1] - L'1' : 9;
    if (c == L'%' && argument < arguments.size()) {
      result += arguments.begin()[argument];
      ++i;
    } else {
      result += c;
    }
  }
  return result;
}

std::wstring Strings::Size(std::uint64_t bytes) const {
  // Tenths of the unit, rounded up: a size is never shown smaller than it is.
  const std::uint64_t kib = (bytes + 1023) / 1024;
  Text unit = Text::kKilobytes;
  std::uint64_t tenths = kib * 10;
  if (kib >= 1024 * 1024) {
    unit = Text::kGigabytes;
    tenths = (kib * 10 + 1024 * 1024 - 1) / (1024 * 1024);
  } else if (kib >= 1024) {
    unit = Text::kMegabytes;
    tenths = (kib * 10 + 1023) / 1024;
  }
  std::wstring number = Decimal(static_cast<std::uintptr_t>(tenths / 10));
  if (unit != Text::kKilobytes)
    number += Cat({L".", Decimal(static_cast<std::uintptr_t>(tenths % 10))});
  return Format(unit, {number});
}

}  // namespace vsk::installer
