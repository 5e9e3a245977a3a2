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
  InstallList list;
  for (int index = 0; !text.empty(); ++index) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto wide = vsk::Utf8ToWide(line);
    if (!wide) return std::nullopt;
    if (index == 0) {
      if (line != "HKLM" && line != "HKCU") return std::nullopt;
      list.machine = line == "HKLM";
      continue;
    }
    // The product names one folder and one key; the files lie in the folder.
    if (vsk::UnsafeMemberName(line) ||
        (index == 1 && line.find_first_of("\\/") != std::string_view::npos)) {
      return std::nullopt;
    }
    if (index == 1) {
      list.product = std::move(*wide);
    } else {
      list.files.push_back(std::move(*wide));
    }
  }
  if (list.product.empty()) return std::nullopt;
  return list;
}

}  // namespace vsk::installer
