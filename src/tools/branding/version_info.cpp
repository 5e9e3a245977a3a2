#include "branding/version_info.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace vsk::tools {

namespace {

// Each block of the tree: wLength, wValueLength, wType, a UTF-16 key with
// its terminating zero, padding to 32 bits, the value, padding, children.
// wLength covers the block up to the end of its last child; wValueLength
// counts UTF-16 units for text values and bytes for binary ones.
struct VersionNode {
  std::u16string Key;
  std::uint16_t Type = 0;  // 1: the value is text
  Bytes Value;
  std::vector<VersionNode> Children;
};

constexpr std::size_t kNodeHeaderSize = 6;
constexpr std::size_t kNodeAlignment = 4;
constexpr std::uint16_t kTextValue = 1;
constexpr std::uint16_t kBinaryValue = 0;
// VS_VERSIONINFO (0), StringFileInfo (1), a string table (2), a string (3).
constexpr int kStringDepth = 3;

constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
constexpr std::u16string_view kStringFileInfo = u"StringFileInfo";
constexpr std::u16string_view kVarFileInfo = u"VarFileInfo";
constexpr std::u16string_view kTranslation = u"Translation";
constexpr std::uint16_t kUnicodeCodePage = 1200;

// VS_FIXEDFILEINFO: thirteen 32-bit fields.
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFileVersionField = 8;      // dwFileVersionMS, then LS
constexpr std::size_t kProductVersionField = 16;  // dwProductVersionMS, then LS

BrandingError Damaged(const std::string& what) {
  return BrandingError("its version information is damaged: " + what);
}

std::size_t Aligned(std::size_t offset) {
  return static_cast<std::size_t>(AlignUp(offset, kNodeAlignment));
}

std::u16string ReadKey(ByteView data, std::size_t& at, std::size_t end) {
  std::u16string key;
  for (;; at += 2) {
    if (at + 2 > end) throw Damaged("a key has no end");
    const auto unit = LoadLittleEndian<std::uint16_t>(data.data() + at);
    if (unit == 0) break;
    key.push_back(static_cast<char16_t>(unit));
  }
  at += 2;
  return key;
}

VersionNode ParseNode(ByteView data, std::size_t at, std::size_t limit, int depth) {
  if (depth > kStringDepth) throw Damaged("it nests too deeply");
  if (!InBounds(limit, at, kNodeHeaderSize)) throw Damaged("a block is cut short");
  const std::size_t length = LoadLittleEndian<std::uint16_t>(data.data() + at);
  const std::size_t value_length = LoadLittleEndian<std::uint16_t>(data.data() + at + 2);
  VersionNode node;
  node.Type = LoadLittleEndian<std::uint16_t>(data.data() + at + 4);
  if (length < kNodeHeaderSize || !InBounds(limit, at, length)) {
    throw Damaged("a block's length runs past its parent");
  }
  const std::size_t end = at + length;
  std::size_t position = at + kNodeHeaderSize;
  node.Key = ReadKey(data, position, end);
  position = std::min(Aligned(position), end);
  // A string's value is the rest of its block: writers disagree whether
  // its wValueLength counts units or bytes, and whether the zero counts.
  std::size_t value_size = node.Type == kTextValue ? 2 * value_length : value_length;
  if (depth == kStringDepth) value_size = end - position;
  if (value_size > end - position) throw Damaged("a value runs past its block");
  node.Value.assign(data.begin() + static_cast<std::ptrdiff_t>(position),
                    data.begin() + static_cast<std::ptrdiff_t>(position + value_size));
  for (std::size_t child = Aligned(position + value_size); child < end;) {
    node.Children.push_back(ParseNode(data, child, end, depth + 1));
    child = Aligned(child + LoadLittleEndian<std::uint16_t>(data.data() + child));
  }
  return node;
}

void AppendNode(Bytes& out, const VersionNode& node) {
  const std::size_t start = out.size();
  const std::size_t units = node.Type == kTextValue ? node.Value.size() / 2 : node.Value.size();
  AppendField<std::uint16_t>(out, 0);  // wLength, once known
  AppendField(out, static_cast<std::uint16_t>(units));
  AppendField(out, node.Type);
  for (const char16_t unit : node.Key)
    AppendField(out, static_cast<std::uint16_t>(unit));
  AppendField<std::uint16_t>(out, 0);
  PadTo(out, kNodeAlignment);
  out.insert(out.end(), node.Value.begin(), node.Value.end());
  for (const VersionNode& child : node.Children) {
    PadTo(out, kNodeAlignment);
    AppendNode(out, child);
  }
  const std::size_t length = out.size() - start;
  if (length > std::numeric_limits<std::uint16_t>::max() ||
      units > std::numeric_limits<std::uint16_t>::max()) {
    throw BrandingError("the version information would exceed 64 KiB");
  }
  WriteField(out, start, static_cast<std::uint16_t>(length));
}

Bytes TextValue(std::u16string_view text) {
  Bytes value;
  for (const char16_t unit : text)
    AppendField(value, static_cast<std::uint16_t>(unit));
  AppendField<std::uint16_t>(value, 0);
  return value;
}

VersionNode* FindChild(VersionNode& parent, std::u16string_view key) {
  const auto it =
      std::find_if(parent.Children.begin(), parent.Children.end(),
                   [&](const VersionNode& child) { return SameVersionKey(child.Key, key); });
  return it == parent.Children.end() ? nullptr : &*it;
}

Bytes DefaultFixedInfo() {
  Bytes info(kFixedInfoSize, 0);
  WriteField(info, 0, kFixedInfoSignature);
  WriteField<std::uint32_t>(info, 4, 0x00010000);   // structure version 1.0
  WriteField<std::uint32_t>(info, 24, 0x3F);        // VS_FFI_FILEFLAGSMASK
  WriteField<std::uint32_t>(info, 32, 0x00040004);  // VOS_NT_WINDOWS32
  WriteField<std::uint32_t>(info, 36, 1);           // VFT_APP
  return info;
}

// "040904B0": the language and code page a string table is for, in hex.
std::u16string TableKey(std::uint16_t language, std::uint16_t code_page) {
  char text[9];
  std::snprintf(text, sizeof text, "%04X%04X", language, code_page);
  return std::u16string(text, text + 8);
}

// The language of a new string table: the first the root's translation
// list names, else the resource's own.
std::u16string NewTableKey(VersionNode& root, std::uint32_t language) {
  if (VersionNode* var = FindChild(root, kVarFileInfo)) {
    if (VersionNode* translation = FindChild(*var, kTranslation);
        translation != nullptr && translation->Value.size() >= 4) {
      return TableKey(LoadLittleEndian<std::uint16_t>(translation->Value.data()),
                      LoadLittleEndian<std::uint16_t>(translation->Value.data() + 2));
    }
  }
  return TableKey(static_cast<std::uint16_t>(language), kUnicodeCodePage);
}

VersionNode& StringFileInfo(VersionNode& root, std::uint32_t language) {
  VersionNode* info = FindChild(root, kStringFileInfo);
  if (info == nullptr) {
    root.Children.insert(root.Children.begin(),
                         VersionNode{std::u16string(kStringFileInfo), kTextValue, {}, {}});
    info = &root.Children.front();
  }
  if (info->Children.empty()) {
    info->Children.push_back(VersionNode{NewTableKey(root, language), kTextValue, {}, {}});
  }
  return *info;
}

void SetString(VersionNode& table, std::u16string_view key, std::u16string_view value) {
  VersionNode* entry = FindChild(table, key);
  if (entry == nullptr) entry = &table.Children.emplace_back();
  *entry = VersionNode{std::u16string(key), kTextValue, TextValue(value), {}};
}

void SetNumber(Bytes& fixed, std::size_t field, const VersionNumber& number) {
  const auto& p = number.Parts;
  WriteField(fixed, field, static_cast<std::uint32_t>(p[0]) << 16 | p[1]);
  WriteField(fixed, field + 4, static_cast<std::uint32_t>(p[2]) << 16 | p[3]);
}

void ApplyEdits(VersionNode& root, const VersionEdits& edits, std::uint32_t language) {
  if (!edits.Strings.empty()) {
    for (VersionNode& table : StringFileInfo(root, language).Children) {
      for (const auto& [key, value] : edits.Strings)
        SetString(table, key, value);
    }
  }
  if (!edits.FileVersion && !edits.ProductVersion) return;
  if (root.Value.empty()) root.Value = DefaultFixedInfo();
  if (root.Value.size() != kFixedInfoSize ||
      LoadLittleEndian<std::uint32_t>(root.Value.data()) != kFixedInfoSignature) {
    throw Damaged("its fixed part is not a VS_FIXEDFILEINFO");
  }
  if (edits.FileVersion) SetNumber(root.Value, kFileVersionField, *edits.FileVersion);
  if (edits.ProductVersion) SetNumber(root.Value, kProductVersionField, *edits.ProductVersion);
}

VersionNode NewVersionInfo(std::uint32_t language) {
  Bytes translation;
  AppendField(translation, static_cast<std::uint16_t>(language));
  AppendField(translation, kUnicodeCodePage);
  VersionNode var{std::u16string(kTranslation), kBinaryValue, translation, {}};
  return VersionNode{std::u16string(kRootKey),
                     kBinaryValue,
                     DefaultFixedInfo(),
                     {VersionNode{std::u16string(kVarFileInfo), kTextValue, {}, {var}}}};
}

bool IsVersion(const Resource& r) {
  return r.Type.IsNumber(kResourceVersion);
}

}  // namespace

bool SameVersionKey(std::u16string_view a, std::u16string_view b) {
  const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

std::optional<VersionNumber> ParseVersionNumber(std::string_view text) {
  VersionNumber number;
  std::size_t index = 0;
  for (std::size_t start = 0;; ++index) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (index >= number.Parts.size() || part.empty() || error != std::errc() ||
        end != part.data() + part.size() || value > std::numeric_limits<std::uint16_t>::max()) {
      return std::nullopt;
    }
    number.Parts[index] = static_cast<std::uint16_t>(value);
    if (dot == text.size()) return number;
    start = dot + 1;
  }
}

void EditVersionInfo(ResourceList& resources, const VersionEdits& edits) {
  const auto first = std::find_if(resources.begin(), resources.end(), IsVersion);
  if (first == resources.end()) {
    const std::uint32_t language = DefaultLanguage(resources);
    VersionNode root = NewVersionInfo(language);
    ApplyEdits(root, edits, language);
    Bytes data;
    AppendNode(data, root);
    resources.push_back({ResourceKey::Number(kResourceVersion), ResourceKey::Number(1), language, 0,
                         std::move(data)});
    return;
  }
  const ResourceKey name = first->Name;
  for (Resource& resource : resources) {
    if (!IsVersion(resource) || resource.Name != name) continue;
    VersionNode root = ParseNode(resource.Data, 0, resource.Data.size(), 0);
    if (root.Key != kRootKey) throw Damaged("it does not start with VS_VERSION_INFO");
    ApplyEdits(root, edits, resource.Language);
    resource.Data.clear();
    AppendNode(resource.Data, root);
  }
}

}  // namespace vsk::tools
