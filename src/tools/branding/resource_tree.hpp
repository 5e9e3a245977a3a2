// The resource directory of a PE image as a flat list of resources (type,
// name, language, data), read from an image and written anew for a given
// place in one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "branding/brand_bytes.hpp"
#include "branding/pe_file.hpp"

namespace vsk::tools {

inline constexpr std::uint32_t kResourceIcon = 3;        // RT_ICON
inline constexpr std::uint32_t kResourceGroupIcon = 14;  // RT_GROUP_ICON
inline constexpr std::uint32_t kResourceVersion = 16;    // RT_VERSION
inline constexpr std::uint32_t kResourceManifest = 24;   // RT_MANIFEST

// A type or name of the directory: a number, or a string when Text is set.
struct ResourceKey {
  std::uint32_t Id = 0;
  std::optional<std::u16string> Text;

  static ResourceKey Number(std::uint32_t id) { return {id, std::nullopt}; }
  bool IsNumber(std::uint32_t id) const { return !Text && Id == id; }
  bool operator==(const ResourceKey&) const = default;
};

struct Resource {
  ResourceKey Type;
  ResourceKey Name;
  std::uint32_t Language = 0;
  std::uint32_t CodePage = 0;
  Bytes Data;
};

using ResourceList = std::vector<Resource>;

// A range of the file the old directory used: tables, entries, names, data.
struct FileRange {
  std::size_t Offset = 0;
  std::size_t Size = 0;
};

struct ImageResources {
  ResourceList Resources;  // in directory order
  std::vector<FileRange> Footprint;
};

// The resources of `file`; BrandingError when it has none or the
// directory is damaged (out of range, deeper than type/name/language,
// a subdirectory reached twice).
ImageResources ReadImageResources(ByteView file, const PeHeaders& headers);

// The directory of `resources`, laid out to be loaded at `base_rva`: the
// tables, the data entries, the names, then each resource's data 8-byte
// aligned. Within each table named entries come first (in list order),
// then numbered ones in ascending order, as the loader's search expects.
Bytes BuildResourceDirectory(const ResourceList& resources, std::uint32_t base_rva);

// The language new resources get: that of the first resource, or U.S.
// English in an empty list.
std::uint32_t DefaultLanguage(const ResourceList& resources);

}  // namespace vsk::tools
