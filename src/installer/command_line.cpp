#include "command_line.hpp"

#include "files.hpp"

#include <algorithm>

namespace vsk::installer {
namespace {

enum class Switch : std::uint8_t {
  kSource,
  kData,
  kHandles,
  kSilent,
  kComponents,
  kLog,
  kLanguage,
  kPassive,
  kAllowDowngrade,
  kTarget,
  kUninstall,
  kCleanUp,
  kUnknown
};

// Where a switch may stand in its role's line: the launcher's switches come
// first in this order, then the user's own in any order, /D= last; each at
// most once. -1: a switch of the other role.
constexpr int kUserSlot = 3;
int SlotOf(Switch kind, bool uninstaller) {
  constexpr int kInstaller[] = {0, 1, 2, 3, 3, 3, 3, 3, 3, 4, -1, -1};
  constexpr int kUninstaller[] = {-1, -1, -1, 2, -1, -1, -1, -1, -1, -1, 0, 1};
  return (uninstaller ? kUninstaller : kInstaller)[static_cast<int>(kind)];
}

wchar_t AsciiUpper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? c - (L'a' - L'A') : c;
}

bool StartsWithSwitch(std::wstring_view argument, std::wstring_view name) {
  return argument.size() >= name.size() &&
         std::equal(name.begin(), name.end(), argument.begin(),
                    [](wchar_t a, wchar_t b) { return a == AsciiUpper(b); });
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

// The next argument from `at` on (quotes dropped) into `argument`; where it
// begins, or npos when there is none.
std::size_t NextArgument(std::wstring_view text, std::size_t& at, std::wstring& argument) {
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  if (at == text.size()) return std::wstring_view::npos;
  const std::size_t start = at;
  argument.clear();
  for (bool quoted = false; at < text.size() && (quoted || !IsBlank(text[at])); ++at) {
    if (text[at] == L'"') {
      quoted = !quoted;
    } else {
      argument += text[at];
    }
  }
  return start;
}

// The switch an argument is, and in `value` what follows its "=".
Switch Classify(std::wstring_view argument, std::wstring_view& value) {
  static constexpr std::wstring_view kPrefixes[] = {
      L"/SOURCE=", L"/DATA=",   L"/HANDLES=",       L"/S",  L"/COMPONENTS=", L"/LOG=",
      L"/LANG=",   L"/PASSIVE", L"/ALLOWDOWNGRADE", L"/D=", L"/UNINSTALL",   L"/CLEANUP="};
  for (std::size_t i = 0; i < std::size(kPrefixes); ++i) {
    const std::wstring_view name = kPrefixes[i];
    // A switch without "=" is a whole argument; the others carry a value.
    if (!StartsWithSwitch(argument, name) ||
        (name.back() != L'=' && argument.size() != name.size())) {
      continue;
    }
    value = argument.substr(name.size());
    return static_cast<Switch>(i);
  }
  return Switch::kUnknown;
}

// "12,34": `count_min` to `count_max` decimal handle values, none of them 0.
std::vector<std::uintptr_t> ParseHandles(std::wstring_view list, std::size_t count_min,
                                         std::size_t count_max) {
  std::uintptr_t values[4] = {};
  std::size_t count = 1;
  for (const wchar_t c : list) {
    std::uintptr_t& value = values[count - 1];
    const auto digit = static_cast<std::uintptr_t>(c - L'0');
    if (c == L',' && value != 0 && count < count_max) {
      ++count;
    } else if (digit <= 9 && value <= (~std::uintptr_t{0} - digit) / 10) {
      value = value * 10 + digit;
    } else {
      return {};
    }
  }
  if (count < count_min || values[count - 1] == 0) return {};
  return std::vector<std::uintptr_t>(values, values + count);
}

// "/D=" and what follows it to the end of `rest`, quotes dropped and
// trailing blanks cut: "/D=C:\My Apps\x" and /D=C:\My Apps\x alike.
std::wstring TargetFolderOf(std::wstring_view rest) {
  std::wstring folder;
  for (const wchar_t c : rest)
    if (c != L'"') folder += c;
  folder.erase(0, 3);
  while (!folder.empty() && IsBlank(folder.back()))
    folder.pop_back();
  return folder;
}

// "a,b": ids, none of them empty; "" for none at all (the required
// components only). Nothing when malformed.
std::optional<std::vector<std::wstring>> ParseIds(std::wstring_view list) {
  std::vector<std::wstring> ids;
  for (std::size_t at = 0; !list.empty() && at <= list.size();) {
    const std::size_t end = std::min(list.find(L',', at), list.size());
    if (end == at) return std::nullopt;
    ids.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  return ids;
}

// A language tag: ASCII letters, digits and "-" ("de", "pt-BR").
bool IsLanguageTag(std::wstring_view tag) {
  return !tag.empty() && std::all_of(tag.begin(), tag.end(), [](wchar_t c) {
    return (AsciiUpper(c) >= L'A' && AsciiUpper(c) <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'-' || c == L'_';
  });
}

// Stores what `kind` says; false when its value is malformed.
bool Take(CommandLine& line, Switch kind, std::wstring_view value, std::wstring_view rest) {
  switch (kind) {
    case Switch::kSource:
      line.source = value;
      return !value.empty();
    case Switch::kData:
      line.data = value;
      return !value.empty();
    case Switch::kHandles:
      line.handles = ParseHandles(value, 2, 2);
      return !line.handles.empty();
    case Switch::kTarget:
      line.target = TargetFolderOf(rest);
      return !line.target.empty();
    case Switch::kCleanUp:
      // The uninstaller's process and file, the install folder and, when it
      // is to go too, the publisher's folder.
      line.role = Role::kCleanUp;
      line.cleanup = ParseHandles(value, 3, 4);
      return !line.cleanup.empty();
    case Switch::kSilent:
      line.silent = true;
      return true;
    case Switch::kComponents:
      line.components = ParseIds(value);
      return line.components.has_value();
    case Switch::kLog:
      line.log = value;
      return !value.empty();
    case Switch::kLanguage:
      line.language = value;
      return IsLanguageTag(value);
    case Switch::kPassive:
      line.passive = true;
      return true;
    case Switch::kAllowDowngrade:
      line.allow_downgrade = true;
      return true;
    default:
      return true;
  }
}

}  // namespace

CommandLine ParseCommandLine(std::wstring_view text, bool named_uninstaller) {
  CommandLine line;
  std::wstring argument;
  std::wstring_view value;
  std::size_t at = 0;
  NextArgument(text, at, argument);  // the program's own name, however it is spelt
  bool uninstaller = named_uninstaller;
  bool refused = false;
  int next = 0;       // the first slot still open
  unsigned seen = 0;  // the switches taken, one bit each
  for (std::size_t start; (start = NextArgument(text, at, argument)) != std::wstring_view::npos;) {
    const Switch kind = Classify(argument, value);
    if (refused) {
      // Only whether the refusal may show a message box is still asked.
      line.silent |= kind == Switch::kSilent;
      continue;
    }
    if (next == 0 && kind == Switch::kUninstall) uninstaller = true;
    const int slot = kind == Switch::kUnknown ? -2 : SlotOf(kind, uninstaller);
    const wchar_t* why = nullptr;
    if (slot == -2) {
      why = L"is no switch of this program.";
    } else if (slot < 0) {
      why = L"belongs to the other role.";
    } else if ((seen >> static_cast<int>(kind) & 1) != 0 ||
               (slot < next && !(slot == kUserSlot && next == kUserSlot + 1 && !uninstaller)) ||
               (!uninstaller && next < 2 && slot != next)) {
      why = L"is repeated or out of place.";
    } else if (!Take(line, kind, value, text.substr(start))) {
      why = L"is malformed.";
    } else if (kind == Switch::kTarget) {
      break;  // it took the rest of the line
    }
    if (why != nullptr) {
      line.refusal = Cat({L"\"", argument, L"\" ", why});
      line.silent |= kind == Switch::kSilent;
      refused = true;
    }
    seen |= 1u << static_cast<int>(kind);
    next = slot + 1;
  }
  if (uninstaller && line.role == Role::kInstall) line.role = Role::kUninstall;
  if (!refused && !uninstaller && next < 2) {
    line.refusal = L"\"/SOURCE=\" and \"/DATA=\" are missing.";
  }
  return line;
}

std::wstring_view UsageOf(Role role) {
  return role == Role::kInstall
             ? L"Usage: Setup.exe [/S | /PASSIVE] [/COMPONENTS=<id>,...] [/LOG=<file>]\n"
               L"    [/LANG=<language>] [/ALLOWDOWNGRADE] [/D=<folder>]"
             : L"Usage: Uninstall.exe [/S]";
}

}  // namespace vsk::installer
