// Whether a member name is safe to use as a path below an extraction folder.
//
// An archive is data from outside: a name must not lead out of the folder it
// is extracted to, name a device, or land on a file other than the one it
// says. Both "\" (the archive's separator) and "/" separate parts, since
// either is one on Windows. The rules are Windows' file-name rules, applied
// on every system, so that a tool on Linux refuses what an installer on
// Windows would refuse.
//
// Check the name in the form a path will be made of (on Windows: after the
// conversion from the code page to UTF-8 or UTF-16, so that the separators
// checked are the ones the file system sees).
//
// Nothing here raises: the checks return their verdict, so that programs
// built without exceptions use them as they are.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vsk {

enum class MemberNameProblem : std::uint8_t {
  kEmpty,               // no name at all
  kAbsolute,            // begins with "\" or "/" (root, UNC or device path)
  kEmptyPart,           // two separators in a row, or one at the end
  kDotPart,             // a "." or ".." part
  kColon,               // a drive letter or an alternate data stream
  kControlCharacter,    // a byte below 0x20, or 0x7F
  kReservedCharacter,   // one of < > " | ? *, which Windows file names cannot hold
  kTrailingDotOrSpace,  // Windows drops them, so the part would alias another name
  kDeviceName,          // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9
  // A part shaped like a Windows short name ("UNINST~1.EXE"), which the
  // file system may resolve to another file's long name.
  kShortName,
  // Only with MemberNameSet:
  kDuplicate,         // an earlier member's name, letter case aside
  kFolderOfEarlier,   // a folder that an earlier member lies in
  kUnderEarlierFile,  // lies in a "folder" that an earlier member made a file
};

// One short English reason, for messages ("has a \"..\" part").
std::string_view DescribeMemberNameProblem(MemberNameProblem problem);

// Why `name` alone is unsafe as a relative path, or nothing when it is safe.
// A device name counts in any part, in any letter case and with or without
// an extension ("nul.txt", "Con", "lpt1.tar.gz").
std::optional<MemberNameProblem> UnsafeMemberName(std::string_view name);

// `name` reduced to the form that case-insensitive file systems compare:
// separators as "\", ASCII letters in lower case, and beyond ASCII a simple
// fold. A name of well-formed UTF-8 folds the capitals of Latin-1, Latin
// Extended-A, -B (the regular pairs) and Additional, Greek and Greek
// Extended, Cyrillic and its supplement, Armenian, Georgian, Glagolitic,
// Coptic, Roman numerals, circled and full-width Latin letters, and, as
// Windows' upper-case table does, dotless i with I, long s with S and the
// micro sign with Greek mu; any other name is taken as
// 8-bit text of a Windows code page: 0xC0-0xDF and 0x8A, 0x8C-0x8F join the
// bytes 0x20 and 0x10 higher, the letter pairs of 1250, 1251 and 1252 there
// (in 1252 also × with ÷ and ß with ÿ, which is harmless: a fold that joins
// two names only refuses an archive, while one that misses a pair would let
// a member replace an earlier one).
std::string FoldMemberName(std::string_view name);

// What one case-insensitive folder can hold: checks names one after the
// other, each on its own (UnsafeMemberName) and against every name accepted
// before, and remembers the accepted ones.
class MemberNameSet {
 public:
  struct Refusal {
    MemberNameProblem Problem;
    // For the problems against an earlier member, that member's name as it
    // was given (valid while the set lives); empty for the others.
    std::string_view Earlier;
  };

  // Nothing when `name` is safe and new (it is then remembered), else why not.
  std::optional<Refusal> Add(std::string_view name);

 private:
  // By folded name, the names as given.
  std::map<std::string, std::string, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> folders_;  // the member that first made it
};

}  // namespace vsk
