#include "command_line.hpp"

#include <algorithm>
#include <limits>

namespace vsk::installer {
namespace {

enum class Switch : std::uint8_t {
  kSource,
  kData,
  kHandles,
  kSilent,
  kTarget,
  kUninstall,
  kCleanUp,
  kUnknown
};

// Where a switch may stand in its role's line: the switches come in this
// order, each at most once. -1: a switch of the other role.
int SlotOf(Switch kind, bool uninstaller) {
  constexpr int kInstaller[] = {0, 1, 2, 3, 4, -1, -1};
  constexpr int kUninstaller[] = {-1, -1, -1, 2, -1, 0, 1};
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

struct Argument {
  std::wstring text;     // quotes dropped
  std::size_t start{0};  // where it begins in the command line
};

std::vector<Argument> SplitArguments(std::wstring_view text) {
  std::vector<Argument> arguments;
  std::size_t at = 0;
  while (true) {
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    if (at == text.size()) return arguments;
    Argument& argument = arguments.emplace_back();
    argument.start = at;
    bool quoted = false;
    for (; at < text.size() && (quoted || !IsBlank(text[at])); ++at) {
      if (text[at] == L'"') {
        quoted = !quoted;
      } else {
        argument.text += text[at];
      }
    }
  }
}

// The switch an argument is, and in `value` what follows its "=".
Switch Classify(std::wstring_view argument, std::wstring_view& value) {
  static constexpr std::wstring_view kPrefixes[] = {L"/SOURCE=", L"/DATA=",     L"/HANDLES=", L"/S",
                                                    L"/D=",      L"/UNINSTALL", L"/CLEANUP="};
  for (std::size_t i = 0; i < std::size(kPrefixes); ++i) {
    const std::wstring_view name = kPrefixes[i];
    // /S and /UNINSTALL are whole arguments; the others carry a value.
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
  std::vector<std::uintptr_t> handles;
  std::size_t at = 0;
  while (handles.size() < count_max) {
    std::uintptr_t value = 0;
    const std::size_t first = at;
    for (; at < list.size() && list[at] >= L'0' && list[at] <= L'9'; ++at) {
      const auto digit = static_cast<std::uintptr_t>(list[at] - L'0');
      if (value > (std::numeric_limits<std::uintptr_t>::max() - digit) / 10) return {};
      value = value * 10 + digit;
    }
    if (at == first || value == 0) return {};
    handles.push_back(value);
    if (at == list.size()) break;
    if (list[at++] != L',') return {};
  }
  if (at != list.size() || handles.size() < count_min) return {};
  return handles;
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
    default:
      return true;
  }
}

std::wstring Refusal(std::wstring_view argument, std::wstring_view why) {
  std::wstring text = L"\"";
  text += argument;
  text += L"\" ";
  text += why;
  return text;
}

}  // namespace

CommandLine ParseCommandLine(std::wstring_view text, bool named_uninstaller) {
  const std::vector<Argument> arguments = SplitArguments(text);
  CommandLine line;
  std::wstring_view value;
  const bool uninstaller =
      named_uninstaller ||
      (arguments.size() > 1 && Classify(arguments[1].text, value) == Switch::kUninstall);
  if (uninstaller) line.role = Role::kUninstall;
  int next = 0;  // the first slot still open
  // arguments[0] is the program's own name, however it is spelt.
  for (std::size_t i = 1; i < arguments.size() && line.refusal.empty(); ++i) {
    const std::wstring& argument = arguments[i].text;
    const Switch kind = Classify(argument, value);
    const int slot = kind == Switch::kUnknown ? -2 : SlotOf(kind, uninstaller);
    if (slot == -2) {
      line.refusal = Refusal(argument, L"is no switch of this program.");
    } else if (slot < 0) {
      line.refusal = Refusal(argument, uninstaller ? L"is a switch of the installer."
                                                   : L"is a switch of the uninstaller.");
    } else if (slot < next || (!uninstaller && next < 2 && slot != next)) {
      line.refusal = Refusal(argument, L"is repeated or out of place.");
    } else if (!Take(line, kind, value, text.substr(arguments[i].start))) {
      line.refusal = Refusal(argument, L"is malformed.");
    } else if (kind == Switch::kTarget) {
      break;  // it took the rest of the line
    }
    next = slot + 1;
  }
  if (line.refusal.empty() && !uninstaller && next < 2) {
    line.refusal = L"\"/SOURCE=\" and \"/DATA=\" are missing: start the setup instead.";
  }
  if (!line.refusal.empty()) {
    line.silent = std::any_of(arguments.begin() + std::min<std::size_t>(arguments.size(), 1),
                              arguments.end(), [](const Argument& argument) {
                                std::wstring_view ignored;
                                return Classify(argument.text, ignored) == Switch::kSilent;
                              });
  }
  return line;
}

std::wstring_view UsageOf(Role role) {
  if (role == Role::kInstall) {
    return L"Usage: Setup.exe [/S] [/D=<folder>]\n"
           L"  /S  install without a window or questions\n"
           L"  /D=<folder>  install there (last: it takes the rest of the line)";
  }
  return L"Usage: Uninstall.exe [/S]\n  /S  uninstall without a window or questions";
}

}  // namespace vsk::installer
