/*
 * Checks archive member names part by part and keeps a case-folded, sorted list of the names a run
 * has installed. WhyUnsafeMemberName scans the whole name for ":" and forbidden characters first,
 * then splits it at either separator and hands each part to WhyUnsafePart, which refuses empty,
 * dot and device parts; InstalledNames::Add is separate and catches only a second spelling of an
 * earlier name.
 */
#include "member_names.hpp"

#include <windows.h>

#include <algorithm>

namespace vsk::installer {
namespace {

constexpr std::wstring_view kSeparators = L"\\/";
// Characters Windows refuses in a file name, besides those below U+0020.
constexpr std::wstring_view kForbiddenCharacters = L"<>\"|?*";

// Only a to z are folded, so device names match without the locale's case rules.
wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c;
}

// `upper` must already be in upper case; only `text` is folded.
bool EqualsAsciiUpper(std::wstring_view text, std::wstring_view upper) {
  return text.size() == upper.size() &&
         std::equal(text.begin(), text.end(), upper.begin(),
                    [](wchar_t a, wchar_t b) { return AsciiUpper(a) == b; });
}

// CON, NUL, COM1 ... name a device in any folder and with any extension
// ("NUL.txt"), blanks before the extension ignored.
bool IsDeviceName(std::wstring_view part) {
  // The stem ends at the first dot, so "com1.tar.gz" gives "com1"; trailing blanks go next, so
  // "NUL .txt" matches too.
  std::wstring_view stem = part.substr(0, std::min(part.find(L'.'), part.size()));
  while (!stem.empty() && stem.back() == L' ')
    stem.remove_suffix(1);
  for (const std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (EqualsAsciiUpper(stem, device)) return true;
  }
  // Only four-character COM and LPT names remain to test; "COM10" is no device here.
  if (stem.size() != 4) return false;
  const std::wstring_view prefix = stem.substr(0, 3);
  const wchar_t digit = stem[3];
  // Windows also takes the superscript digits 1, 2 and 3 as port numbers.
  const bool port_digit = (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' ||
                          digit == L'\u00b2' || digit == L'\u00b3';
  return port_digit && (EqualsAsciiUpper(prefix, L"COM") || EqualsAsciiUpper(prefix, L"LPT"));
}

const char* WhyUnsafePart(std::wstring_view part) {
  if (part.empty()) return "an empty part (absolute path or doubled separator)";
  if (part == L"." || part == L"..") return "a \".\" or \"..\" part";
  if (part.back() == L'.' || part.back() == L' ') return "a part ending in a dot or blank";
  if (IsDeviceName(part)) return "a device name";
  return nullptr;
}

}  // namespace

const char* WhyUnsafeMemberName(std::wstring_view name) {
  if (name.empty()) return "an empty name";
  for (const wchar_t c : name) {
    if (c == L':') return "a drive letter or \":\"";
    if (c < L' ' || kForbiddenCharacters.find(c) != std::wstring_view::npos) {
      return "a character Windows refuses in file names";
    }
  }
  // Example: "a/b\c" yields "a", "b" and "c"; "/a", "a//b" and "a\" each yield an empty part and
  // are refused.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(name.find_first_of(kSeparators, start), name.size());
    if (const char* why = WhyUnsafePart(name.substr(start, end - start))) return why;
    if (end == name.size()) return nullptr;
    start = end + 1;
  }
}

bool InstalledNames::Add(std::wstring_view name) {
  std::wstring folded(name);
  for (wchar_t& c : folded)
    if (c == L'/') c = L'\\';
  // The system's own upper-casing, as its file systems compare names.
  if (!folded.empty()) CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  // lower_bound keeps folded_ sorted, so the duplicate test is a binary search; "Dir/A.txt" and
  // "dir\a.TXT" fold alike, and the second returns false.
  const auto at = std::lower_bound(folded_.begin(), folded_.end(), folded);
  if (at != folded_.end() && *at == folded) return false;
  folded_.insert(at, std::move(folded));
  return true;
}

}  // namespace vsk::installer
