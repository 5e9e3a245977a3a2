#include "install_list.hpp"

#include <algorithm>

#include <vsk/member_names.hpp>
#include <vsk/unicode.hpp>

namespace vsk::installer {
namespace {

void AddLine(std::string& text, std::wstring_view line) {
  text += vsk::WideToUtf8(line);
  text += "\r\n";
}

bool IsUnsafe(std::wstring_view name) {
  return vsk::UnsafeMemberName(vsk::WideToUtf8(name)).has_value();
}

}  // namespace

std::string FormatInstallList(const InstallList& list) {
  std::string text;
  AddLine(text, list.machine ? L"HKLM" : L"HKCU");
  AddLine(text, list.product);
  for (const std::wstring& file : list.files)
    AddLine(text, file);
  return text;
}

std::optional<InstallList> ParseInstallList(std::string_view text) {
  std::vector<std::wstring> lines;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto wide = vsk::Utf8ToWide(line);
    if (!wide) return std::nullopt;
    lines.push_back(std::move(*wide));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (lines.size() < 2 || (lines[0] != L"HKLM" && lines[0] != L"HKCU") ||
      lines[1].find_first_of(L"\\/") != std::wstring::npos || IsUnsafe(lines[1])) {
    return std::nullopt;
  }
  InstallList list;
  list.machine = lines[0] == L"HKLM";
  list.product = std::move(lines[1]);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (IsUnsafe(lines[i])) return std::nullopt;
    list.files.push_back(std::move(lines[i]));
  }
  return list;
}

}  // namespace vsk::installer
