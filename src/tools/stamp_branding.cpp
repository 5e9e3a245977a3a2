#include "stamp_branding.hpp"

#include "branding/manifest.hpp"
#include "commands.hpp"
#include "vsk/file_stream.hpp"
#include "vsk/unicode.hpp"

namespace vsk::tools {

namespace {

// Version keys whose text also sets VS_FIXEDFILEINFO's numbers.
constexpr std::u16string_view kFileVersionKey = u"FileVersion";
constexpr std::u16string_view kProductVersionKey = u"ProductVersion";

std::u16string Utf16Option(const std::string& text, const std::string& option) {
  auto utf16 = Utf8ToUtf16(text);
  if (!utf16) throw UsageError(option + " is not valid UTF-8");
  return std::move(*utf16);
}

VersionNumber VersionNumberOption(const std::string& key, const std::string& text) {
  const auto number = ParseVersionNumber(text);
  if (!number) {
    throw UsageError("--version-info " + key +
                     " needs 1 to 4 numbers from 0 to 65535 separated by dots, such as 2.3.4.5: "
                     "got '" +
                     text + "'");
  }
  return *number;
}

VersionEdits VersionEditsFromOptions(const ParsedArgs& args) {
  VersionEdits edits;
  for (const std::string& option : args.Values("version-info")) {
    const auto eq = option.find('=');
    if (eq == std::string::npos) {
      throw UsageError("--version-info takes KEY=VALUE: '" + option + "' has no '='");
    }
    const std::string key = option.substr(0, eq);
    const std::string value = option.substr(eq + 1);
    if (key.empty()) throw UsageError("--version-info takes KEY=VALUE: the key is empty");
    std::u16string key16 = Utf16Option(key, "--version-info " + key);
    if (SameVersionKey(key16, kFileVersionKey)) edits.FileVersion = VersionNumberOption(key, value);
    if (SameVersionKey(key16, kProductVersionKey)) {
      edits.ProductVersion = VersionNumberOption(key, value);
    }
    edits.Strings.emplace_back(std::move(key16), Utf16Option(value, "--version-info " + key));
  }
  return edits;
}

// Far above any real icon (a 256x256 image at 32 bits is 256 KiB), and a
// bound on what a wrong file name can make the tool read into memory.
constexpr std::int32_t kMaxIconFileSize = 64 << 20;

Bytes ReadIconFileBytes(const std::string& path) {
  TFileStream file(path, TFileMode::OpenReadShared);
  const std::int32_t size = file.Seek(0, TSeekOrigin::soEnd);
  if (size > kMaxIconFileSize) {
    throw ToolError(path + " is too large for an icon file (more than 64 MiB)");
  }
  file.SetPosition(0);
  Bytes bytes(static_cast<std::size_t>(size));
  file.ReadBuffer(bytes.data(), size);
  return bytes;
}

std::vector<IconImage> IconFromOption(const std::string& path) {
  const Bytes file = ReadIconFileBytes(path);
  try {
    return ReadIconFile(file);
  } catch (const BrandingError& problem) {
    throw ToolError(path + ": " + problem.what());
  }
}

}  // namespace

Branding BrandingFromOptions(const ParsedArgs& args) {
  Branding branding;
  branding.Version = VersionEditsFromOptions(args);
  if (const auto level = args.Value("execution-level")) {
    const auto named = ExecutionLevelNamed(*level);
    if (!named) {
      throw UsageError(
          "--execution-level takes asInvoker, highestAvailable or "
          "requireAdministrator, not '" +
          *level + "'");
    }
    branding.ExecutionLevel = std::string(*named);
  }
  // Read last: every usage error shows before any file is touched.
  if (const auto icon = args.Value("icon")) branding.Icon = IconFromOption(*icon);
  return branding;
}

Bytes BrandLauncherFile(const std::string& path, ByteView launcher, const Branding& branding) {
  try {
    return BrandLauncher(launcher, branding);
  } catch (const BrandingError& problem) {
    throw ToolError(path + ": cannot brand it: " + problem.what());
  }
}

}  // namespace vsk::tools
