#include "branding/manifest.hpp"

#include <algorithm>
#include <cctype>

namespace vsk::tools {

namespace {

// The manifest Windows reads when it creates the process
// (CREATEPROCESS_MANIFEST_RESOURCE_ID).
constexpr std::uint32_t kProcessManifestId = 1;
constexpr std::string_view kLevelElement = "requestedExecutionLevel";
constexpr std::string_view kLevelAttribute = "level";
constexpr std::string_view kSpaces = " \t\r\n";

bool IsSpace(char c) {
  return kSpaces.find(c) != std::string_view::npos;
}

std::string_view LocalName(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Where the tag that starts at `open` ends ('>'), skipping quoted values.
std::size_t TagEnd(std::string_view xml, std::size_t open) {
  char quote = 0;
  for (std::size_t i = open + 1; i < xml.size(); ++i) {
    if (quote != 0) {
      if (xml[i] == quote) quote = 0;
    } else if (xml[i] == '"' || xml[i] == '\'') {
      quote = xml[i];
    } else if (xml[i] == '>') {
      return i;
    }
  }
  throw BrandingError("its manifest is damaged: a tag has no end");
}

struct ValueRange {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

// The value of attribute `wanted` among the attributes in [at, end).
std::optional<ValueRange> FindAttribute(std::string_view xml, std::size_t at, std::size_t end,
                                        std::string_view wanted) {
  while (at < end) {
    while (at < end && (IsSpace(xml[at]) || xml[at] == '/'))
      ++at;
    const std::size_t name_begin = at;
    while (at < end && xml[at] != '=' && !IsSpace(xml[at]))
      ++at;
    const std::string_view name = xml.substr(name_begin, at - name_begin);
    while (at < end && IsSpace(xml[at]))
      ++at;
    if (at >= end || xml[at] != '=') return std::nullopt;  // not well-formed: leave it be
    ++at;
    while (at < end && IsSpace(xml[at]))
      ++at;
    if (at >= end || (xml[at] != '"' && xml[at] != '\'')) return std::nullopt;
    const std::size_t close = xml.find(xml[at], at + 1);
    if (close >= end) return std::nullopt;
    if (name == wanted) return ValueRange{at + 1, close};
    at = close + 1;
  }
  return std::nullopt;
}

// The level attribute values of every requestedExecutionLevel element,
// outside comments.
std::vector<ValueRange> FindLevelValues(std::string_view xml) {
  std::vector<ValueRange> found;
  for (std::size_t open = xml.find('<'); open != std::string_view::npos;
       open = xml.find('<', open + 1)) {
    if (xml.substr(open).starts_with("<!--")) {
      const std::size_t close = xml.find("-->", open + 4);
      if (close == std::string_view::npos) {
        throw BrandingError("its manifest is damaged: a comment has no end");
      }
      open = close + 2;
      continue;
    }
    const std::size_t end = TagEnd(xml, open);
    std::size_t name_end = open + 1;
    while (name_end < end && !IsSpace(xml[name_end]) && xml[name_end] != '/')
      ++name_end;
    if (LocalName(xml.substr(open + 1, name_end - open - 1)) == kLevelElement) {
      if (auto value = FindAttribute(xml, name_end, end, kLevelAttribute)) found.push_back(*value);
    }
    open = end;
  }
  return found;
}

bool IsProcessManifest(const Resource& r) {
  return r.Type.IsNumber(kResourceManifest) && r.Name.IsNumber(kProcessManifestId);
}

}  // namespace

std::optional<std::string_view> ExecutionLevelNamed(std::string_view text) {
  for (const std::string_view level : kExecutionLevels) {
    if (std::equal(level.begin(), level.end(), text.begin(), text.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return level;
    }
  }
  return std::nullopt;
}

std::string WithExecutionLevel(std::string_view manifest, std::string_view level) {
  if (manifest.starts_with("\xFF\xFE") || manifest.starts_with("\xFE\xFF")) {
    throw BrandingError("its manifest is UTF-16; only a UTF-8 manifest can be edited");
  }
  const std::vector<ValueRange> values = FindLevelValues(manifest);
  if (values.empty()) {
    throw BrandingError("its manifest has no requestedExecutionLevel element with a level");
  }
  std::string result;
  std::size_t copied = 0;
  for (const ValueRange& value : values) {
    result.append(manifest.substr(copied, value.Begin - copied));
    result.append(level);
    copied = value.End;
  }
  result.append(manifest.substr(copied));
  return result;
}

void SetExecutionLevel(ResourceList& resources, std::string_view level) {
  bool found = false;
  for (Resource& resource : resources) {
    if (!IsProcessManifest(resource)) continue;
    const std::string text(resource.Data.begin(), resource.Data.end());
    const std::string edited = WithExecutionLevel(text, level);
    resource.Data.assign(edited.begin(), edited.end());
    found = true;
  }
  if (!found) throw BrandingError("it carries no application manifest (RT_MANIFEST 1)");
}

}  // namespace vsk::tools
