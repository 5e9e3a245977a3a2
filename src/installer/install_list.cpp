/*
 * Writes and reads the install list. FormatInstallList emits the root line, the product line, one
 * line per file, then the version and shell lines, each as UTF-8 with CRLF; ParseInstallList reads
 * that layout back. Parsing refuses the whole text on any bad line: bytes that are not UTF-8, an
 * unknown root, an unsafe member name, a product holding a slash, or a tagged line it does not
 * know or whose path check fails.
 */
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

void AddLine(std::string& text, std::string_view tag, std::wstring_view value) {
  text += tag;
  AddLine(text, value);
}

// An absolute path on a drive ("C:\..."), with no "." or ".." part: where
// the list may send the uninstaller outside the install folder.
bool IsPlainAbsolutePath(std::string_view path) {
  // Example: "C:\Apps" passes (size 7, ":\" at 1 and 2); "C:" is too short and "\\server\share"
  // fails. The part after the first three characters must pass the member-name check that files
  // pass.
  return path.size() > 3 && path[1] == ':' && path[2] == '\\' &&
         !vsk::UnsafeMemberName(path.substr(3));
}

bool EndsWithLnk(std::string_view path) {
  if (path.size() < 4) return false;
  std::string tail(path.substr(path.size() - 4));
  for (char& c : tail)
    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".lnk";
}

// Reads a ":tag:value" line into `list`; false when it is none it knows.
bool ParseShellLine(std::string_view line, std::wstring value, InstallList& list) {
  // take strips the tag from both the UTF-8 line and its wide copy: the path checks run on the
  // UTF-8 bytes, the stored value is the wide text.
  const auto take = [&](std::string_view tag) {
    if (!line.starts_with(tag)) return false;
    value.erase(0, tag.size());
    line.remove_prefix(tag.size());
    return true;
  };
  if (take(":version:")) {
    list.version = std::move(value);
  } else if (take(":link:")) {
    // :version: values are not checked; links and folders must be plain absolute paths, links also
    // ending in .lnk.
    if (!IsPlainAbsolutePath(line) || !EndsWithLnk(line)) return false;
    list.shell.links.push_back(std::move(value));
  } else if (take(":folder:")) {
    if (!IsPlainAbsolutePath(line)) return false;
    list.shell.folders.push_back(std::move(value));
  } else if (take(":path:user:") || (list.shell.path_machine = take(":path:machine:"))) {
    if (!IsPlainAbsolutePath(line)) return false;
    list.shell.path_entry = std::move(value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string FormatInstallList(const InstallList& list) {
  std::string text;
  // Root first, product second, tagged lines after it: the parser expects this order.
  AddLine(text, list.machine ? L"HKLM" : L"HKCU");
  AddLine(text, list.product);
  for (const std::wstring& file : list.files)
    AddLine(text, file);
  // An empty version or PATH entry writes no line, and parsing then leaves those fields empty.
  if (!list.version.empty()) AddLine(text, ":version:", list.version);
  for (const std::wstring& link : list.shell.links)
    AddLine(text, ":link:", link);
  for (const std::wstring& folder : list.shell.folders)
    AddLine(text, ":folder:", folder);
  if (!list.shell.path_entry.empty()) {
    AddLine(text,
            list.shell.path_machine ? ":path:machine:" : ":path:user:", list.shell.path_entry);
  }
  return text;
}

std::optional<InstallList> ParseInstallList(std::string_view text) {
  InstallList list;
  for (int index = 0; !text.empty(); ++index) {
    // find gives npos when no newline is left; min clamps it, so the last line needs no line end.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // On the last line end + 1 exceeds the size; min keeps remove_prefix in range.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto wide = vsk::Utf8ToWide(line);
    if (!wide) return std::nullopt;
    if (index == 0) {
      if (line != "HKLM" && line != "HKCU") return std::nullopt;
      list.machine = line == "HKLM";
      continue;
    }
    // Tagged lines count only after the product line; at index 1 a leading ":" is checked as a
    // product name.
    if (index > 1 && line.starts_with(':')) {
      if (!ParseShellLine(line, std::move(*wide), list)) return std::nullopt;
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
  // Empty text, or a root line alone, leaves the product empty and is refused.
  if (list.product.empty()) return std::nullopt;
  return list;
}

}  // namespace vsk::installer
