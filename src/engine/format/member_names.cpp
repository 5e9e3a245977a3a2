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

// The shape of the short (8.3) name Windows may give a file whose long name
// is not one: at most 8 characters ending in "~" and digits, then at most
// one dot and 3 characters. Such a part can open an existing file under
// another name ("UNINST~1.EXE" for Uninstall.exe).
bool IsShortName(std::string_view part) {
  const std::size_t dot = part.find('.');
  if (dot != std::string_view::npos &&
      (part.size() - dot > 4 || part.find('.', dot + 1) != std::string_view::npos)) {
    return false;
  }
  const std::string_view stem = part.substr(0, dot);
  std::size_t digits = 0;
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' &&
         stem[stem.size() - 1 - digits] <= '9') {
    ++digits;
  }
  return stem.size() <= 8 && digits > 0 && digits < stem.size() &&
         stem[stem.size() - 1 - digits] == '~';
}

std::optional<MemberNameProblem> UnsafePart(std::string_view part) {
  if (part.empty()) return MemberNameProblem::kEmptyPart;
  if (part == "." || part == "..") return MemberNameProblem::kDotPart;
  if (part.back() == '.' || part.back() == ' ') return MemberNameProblem::kTrailingDotOrSpace;
  if (IsDeviceName(part)) return MemberNameProblem::kDeviceName;
  if (IsShortName(part)) return MemberNameProblem::kShortName;
  return std::nullopt;
}

// Offsets such as 0x20 and 0x50, and capital/small pairs at even/odd or
// odd/even code points: the simple case fold of the scripts names use, as
// Windows' upper-case table joins them (which also makes dotless i one
// with I, long s with S, and the micro sign with Greek mu).
char32_t FoldCodePoint(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  const bool even = c % 2 == 0;
  // Letters Windows upper-cases to another script's or block's letter.
  static constexpr std::uint16_t kSingles[][2] = {
      {0xB5, 0x3BC},  {0x131, U'i'},  {0x17F, U's'},  {0x3D0, 0x3B2}, {0x3D1, 0x3B8},
      {0x3D5, 0x3C6}, {0x3D6, 0x3C0}, {0x3F0, 0x3BA}, {0x3F1, 0x3C1}, {0x3F5, 0x3B5},
      {0x4C0, 0x4CF}, {0x1C4, 0x1C6}, {0x1C5, 0x1C6}, {0x1C7, 0x1C9}, {0x1C8, 0x1C9},
      {0x1CA, 0x1CC}, {0x1CB, 0x1CC}, {0x1F1, 0x1F3}, {0x1F2, 0x1F3}};
  for (const auto& single : kSingles) {
    if (c == single[0]) return single[1];
  }
  if ((in(0x1CD, 0x1DC) || in(0x4C1, 0x4CE)) && !even) return c + 1;  // Latin, Cyrillic
  if ((in(0x1DE, 0x1EF) || in(0x1F8, 0x21F) || in(0x222, 0x233) || in(0x246, 0x24F) ||
       in(0x4D0, 0x52F) || in(0x1E00, 0x1E95) || in(0x1EA0, 0x1EFF) || in(0x2C80, 0x2CE3)) &&
      even) {
    return c + 1;  // Latin Extended-B and Additional, Cyrillic Supplement, Coptic
  }
  if (in(0x531, 0x556) || in(0x2C00, 0x2C2E)) return c + 0x30;  // Armenian, Glagolitic
  if (in(0x10A0, 0x10C5)) return c + 0x1C60;                    // Georgian
  if ((in(0x1F08, 0x1F6F) || in(0x1F88, 0x1FAF)) && (c & 0xF) >= 8) return c - 8;  // Greek
  if (in(0x2160, 0x216F)) return c + 0x10;                                         // Roman
  if (in(0x24B6, 0x24CF)) return c + 0x1A;  // circled Latin letters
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
      return "has an empty part (two separators in a row, or a trailing one)";
    case MemberNameProblem::kDotPart:
      return "has a \".\" or \"..\" part";
    case MemberNameProblem::kColon:
      return "has a \":\" (a drive letter or an alternate data stream)";
    case MemberNameProblem::kControlCharacter:
      return "has a control character";
    case MemberNameProblem::kReservedCharacter:
      return "has one of < > \" | ? *, which file names cannot hold";
    case MemberNameProblem::kTrailingDotOrSpace:
      return "has a part ending in a dot or a space";
    case MemberNameProblem::kDeviceName:
      return "has a part that names a Windows device (CON, PRN, AUX, NUL, COM1, LPT1...)";
    case MemberNameProblem::kShortName:
      return "has a part shaped like a Windows short name (NAME~1.EXT)";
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
