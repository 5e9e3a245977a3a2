#include "command_line.hpp"

#include <algorithm>

namespace vsk::installer {
namespace {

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

}  // namespace

CommandLine ParseCommandLine(std::wstring_view text) {
  CommandLine result;
  std::size_t at = 0;
  bool program_name = true;
  while (true) {
    while (at < text.size() && IsBlank(text[at]))
      ++at;
    if (at == text.size()) break;
    const std::size_t start = at;
    std::wstring argument;
    bool quoted = false;
    for (; at < text.size() && (quoted || !IsBlank(text[at])); ++at) {
      if (text[at] == L'"') {
        quoted = !quoted;
      } else {
        argument += text[at];
      }
    }
    if (program_name) {
      program_name = false;
    } else if (StartsWithSwitch(argument, L"/D=")) {
      result.target = TargetFolderOf(text.substr(start));
      break;
    } else if (StartsWithSwitch(argument, L"/SOURCE=")) {
      result.source = argument.substr(8);
    } else if (StartsWithSwitch(argument, L"/DATA=")) {
      result.data = argument.substr(6);
    } else if (StartsWithSwitch(argument, L"/CLEANUP=")) {
      result.cleanup = argument.substr(9);
    } else if (argument.size() == 2 && StartsWithSwitch(argument, L"/S")) {
      result.silent = true;
    } else if (argument.size() == 10 && StartsWithSwitch(argument, L"/UNINSTALL")) {
      result.uninstall = true;
    }
  }
  return result;
}

}  // namespace vsk::installer
