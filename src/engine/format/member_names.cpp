#include "vsk/member_names.hpp"

#include <array>

#include "vsk/unicode.hpp"

namespace vsk {

namespace {

constexpr bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The superscript digits 1 to 3 that Windows also reserves after COM and
// LPT, as one byte of a Windows code page or as UTF-8.
bool IsSuperscriptDigit(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kForms{"\xB9",     "\xB2",     "\xB3",
                                                          "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (const std::string_view form : kForms) {
    if (text == form) return true;
  }
  return false;
}

// Windows opens the device, not a file, for these names with any extension
// and with spaces before the extension: the part up to the first dot, less
// its trailing spaces, decides.
bool IsDeviceName(std::string_view part) {
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ')
    stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kDevices{"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (SameAsciiIgnoringCase(stem, device)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!SameAsciiIgnoringCase(prefix, "COM") && !SameAsciiIgnoringCase(prefix, "LPT")) return false;
  const std::string_view number = stem.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || IsSuperscriptDigit(number);
}

std::optional<MemberNameProblem> UnsafeCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return MemberNameProblem::kControlCharacter;
  if (c == ':') return MemberNameProblem::kColon;
  if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
    return MemberNameProblem::kReservedCharacter;
  }
  return std::nullopt;
}

std::optional<MemberNameProblem> UnsafePart(std::string_view part) {
  if (part.empty()) return MemberNameProblem::kEmptyPart;
  if (part == "." || part == "..") return MemberNameProblem::kDotPart;
  if (part.back() == '.' || part.back() == ' ') return MemberNameProblem::kTrailingDotOrSpace;
  if (IsDeviceName(part)) return MemberNameProblem::kDeviceName;
  return std::nullopt;
}

// Offsets 0x20 and 0x50, and capital/small pairs at even/odd or odd/even
// code points: enough of the simple case fold for the scripts names use most.
char32_t FoldCodePoint(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  const bool even = c % 2 == 0;
  if (in(U'A', U'Z')) return c + 0x20;
  if (in(0xC0, 0xDE) && c != 0xD7) return c + 0x20;  // Latin-1
  if ((in(0x100, 0x12F) || in(0x132, 0x137) || in(0x14A, 0x177)) && even) return c + 1;
  if ((in(0x139, 0x148) || in(0x179, 0x17E)) && !even) return c + 1;  // Latin Extended-A
  if (c == 0x178) return 0xFF;                                        // Y with diaeresis
  if (c == 0x386) return 0x3AC;                                       // Greek with tonos
  if (in(0x388, 0x38A)) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (in(0x38E, 0x38F)) return c + 0x3F;
  if (in(0x391, 0x3A9) && c != 0x3A2) return c + 0x20;  // Greek
  if (c == 0x3C2) return 0x3C3;                         // final sigma is sigma
  if (in(0x400, 0x40F)) return c + 0x50;                // Cyrillic
  if (in(0x410, 0x42F)) return c + 0x20;
  if ((in(0x460, 0x481) || in(0x48A, 0x4BF)) && even) return c + 1;
  if (in(0xFF21, 0xFF3A)) return c + 0x20;  // full-width Latin
  return c;
}

// The UTF-8 fold; nothing when `name` is not well-formed UTF-8.
std::optional<std::string> FoldUtf8(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  while (!name.empty()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(name);
    if (sequence.Length == 0) return std::nullopt;
    AppendUtf8(folded, FoldCodePoint(sequence.CodePoint));
    name.remove_prefix(sequence.Length);
  }
  return folded;
}

// The code-page fold: capitals at 0xC0-0xDF and at 0x8A and 0x8C-0x8F have
// their small letters 0x20 and 0x10 higher in 1250, 1251 and 1252. 0xD7 and
// 0xDF are letters in 1251 (Ch, Ya), so they fold too.
std::string FoldCodePage(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) {
      c = static_cast<char>(byte + 0x20);
    } else if (byte == 0x8A || (byte >= 0x8C && byte <= 0x8F)) {
      c = static_cast<char>(byte + 0x10);
    }
  }
  return folded;
}

}  // namespace

std::string_view DescribeMemberNameProblem(MemberNameProblem problem) {
  switch (problem) {
    case MemberNameProblem::kEmpty:
      return "is empty";
    case MemberNameProblem::kAbsolute:
      return "is an absolute path (it begins with \"\\\" or \"/\")";
    case MemberNameProblem::kEmptyPart:
      return "has an empty part (two separators in a row, or one at the end)";
    case MemberNameProblem::kDotPart:
      return "has a \".\" or \"..\" part";
    case MemberNameProblem::kColon:
      return "has a \":\" (a drive letter or an alternate data stream)";
    case MemberNameProblem::kControlCharacter:
      return "has a control character";
    case MemberNameProblem::kReservedCharacter:
      return "has one of < > \" | ? *, which Windows file names cannot hold";
    case MemberNameProblem::kTrailingDotOrSpace:
      return "has a part ending in a dot or a space (Windows drops them)";
    case MemberNameProblem::kDeviceName:
      return "has a part that names a Windows device (CON, PRN, AUX, NUL, COM1, LPT1...)";
    case MemberNameProblem::kDuplicate:
      return "repeats an earlier member's name, or differs from it only in letter case";
    case MemberNameProblem::kFolderOfEarlier:
      return "names the folder of an earlier member";
    case MemberNameProblem::kUnderEarlierFile:
      return "lies in a folder that an earlier member makes a file";
  }
  return "is unsafe";
}

std::optional<MemberNameProblem> UnsafeMemberName(std::string_view name) {
  if (name.empty()) return MemberNameProblem::kEmpty;
  if (IsSeparator(name.front())) return MemberNameProblem::kAbsolute;
  for (const char c : name) {
    if (const auto problem = UnsafeCharacter(c)) return problem;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end]))
      ++end;
    if (const auto problem = UnsafePart(name.substr(start, end - start))) return problem;
    if (end == name.size()) return std::nullopt;
    start = end + 1;
  }
}

std::string FoldMemberName(std::string_view name) {
  std::string folded = FoldUtf8(name).value_or(FoldCodePage(name));
  for (char& c : folded) {
    if (c == '/') c = '\\';
  }
  return folded;
}

std::optional<MemberNameSet::Refusal> MemberNameSet::Add(std::string_view name) {
  if (const auto problem = UnsafeMemberName(name)) return Refusal{*problem, {}};
  std::string key = FoldMemberName(name);
  if (const auto file = files_.find(key); file != files_.end()) {
    return Refusal{MemberNameProblem::kDuplicate, file->second};
  }
  if (const auto folder = folders_.find(key); folder != folders_.end()) {
    return Refusal{MemberNameProblem::kFolderOfEarlier, folder->second};
  }
  const std::string_view whole(key);
  for (std::size_t at = whole.find('\\'); at != std::string_view::npos;
       at = whole.find('\\', at + 1)) {
    if (const auto file = files_.find(whole.substr(0, at)); file != files_.end()) {
      return Refusal{MemberNameProblem::kUnderEarlierFile, file->second};
    }
  }
  for (std::size_t at = whole.find('\\'); at != std::string_view::npos;
       at = whole.find('\\', at + 1)) {
    folders_.try_emplace(std::string(whole.substr(0, at)), name);
  }
  files_.emplace(std::move(key), name);
  return std::nullopt;
}

}  // namespace vsk
