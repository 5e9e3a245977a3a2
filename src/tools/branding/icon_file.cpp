#include "branding/icon_file.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <string>

namespace vsk::tools {

namespace {

constexpr std::size_t kIconDirSize = 6;        // reserved, type, count
constexpr std::size_t kIconDirEntrySize = 16;  // in a .ico file
constexpr std::size_t kGroupEntrySize = 14;    // in an RT_GROUP_ICON resource
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kCursorType = 2;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// BITMAPINFOHEADER, BITMAPV4HEADER, BITMAPV5HEADER: what an icon's BMP
// image starts with (the BMP file header is left out).
constexpr std::array<std::uint32_t, 3> kBitmapHeaderSizes = {40, 108, 124};

std::string ImageName(std::size_t index) {
  return "image " + std::to_string(index + 1);
}

bool IsPng(ByteView data) {
  return data.size() >= kPngSignature.size() &&
         std::equal(kPngSignature.begin(), kPngSignature.end(), data.begin());
}

bool IsBitmap(ByteView data) {
  if (data.size() < 4) return false;
  const auto header_size = LoadLittleEndian<std::uint32_t>(data.data());
  return std::find(kBitmapHeaderSizes.begin(), kBitmapHeaderSizes.end(), header_size) !=
             kBitmapHeaderSizes.end() &&
         data.size() >= header_size;
}

std::size_t CheckIconDirectory(ByteView file) {
  if (file.size() < kIconDirSize) throw BrandingError("not an icon file: it is too short");
  const auto reserved = LoadLittleEndian<std::uint16_t>(file.data());
  const auto type = LoadLittleEndian<std::uint16_t>(file.data() + 2);
  if (reserved == 0 && type == kCursorType) {
    throw BrandingError("a cursor file, not an icon file");
  }
  if (reserved != 0 || type != kIconType) {
    throw BrandingError("not an icon file (its header is not that of an .ico)");
  }
  const std::size_t count = LoadLittleEndian<std::uint16_t>(file.data() + 4);
  if (count == 0) throw BrandingError("the icon file holds no images");
  if (!InBounds(file.size(), kIconDirSize, count * kIconDirEntrySize)) {
    throw BrandingError("the icon file's directory of " + std::to_string(count) +
                        " images runs past the end of the file");
  }
  return count;
}

IconImage ReadIconEntry(ByteView file, std::size_t index, std::size_t directory_end) {
  const std::size_t at = kIconDirSize + index * kIconDirEntrySize;
  IconImage image;
  image.Width = file[at];
  image.Height = file[at + 1];
  image.ColorCount = file[at + 2];
  image.Reserved = file[at + 3];
  image.Planes = LoadLittleEndian<std::uint16_t>(file.data() + at + 4);
  image.BitCount = LoadLittleEndian<std::uint16_t>(file.data() + at + 6);
  const auto size = LoadLittleEndian<std::uint32_t>(file.data() + at + 8);
  const auto offset = LoadLittleEndian<std::uint32_t>(file.data() + at + 12);
  if (size == 0) throw BrandingError(ImageName(index) + " of the icon file is empty");
  if (offset < directory_end || !InBounds(file.size(), offset, size)) {
    throw BrandingError(ImageName(index) + " of the icon file (" + std::to_string(size) +
                        " bytes at offset " + std::to_string(offset) +
                        ") lies outside the file's image data");
  }
  const ByteView data = file.subspan(offset, size);
  if (!IsPng(data) && !IsBitmap(data)) {
    throw BrandingError(ImageName(index) + " of the icon file is neither a PNG nor a BMP image");
  }
  image.Data.assign(data.begin(), data.end());
  return image;
}

// The RT_ICON ids a group resource names; a damaged group yields those of
// its entries that are whole.
std::set<std::uint32_t> IdsInGroup(ByteView group) {
  std::set<std::uint32_t> ids;
  if (group.size() < kIconDirSize) return ids;
  const std::size_t count = LoadLittleEndian<std::uint16_t>(group.data() + 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kIconDirSize + i * kGroupEntrySize;
    if (!InBounds(group.size(), at, kGroupEntrySize)) break;
    ids.insert(LoadLittleEndian<std::uint16_t>(group.data() + at + 12));
  }
  return ids;
}

bool IsIcon(const Resource& r) {
  return r.Type.IsNumber(kResourceIcon);
}
bool IsGroup(const Resource& r) {
  return r.Type.IsNumber(kResourceGroupIcon);
}

// The lowest `count` ids from 1 up that no resource in `used` has.
std::vector<std::uint16_t> FreeIds(const std::set<std::uint32_t>& used, std::size_t count) {
  std::vector<std::uint16_t> ids;
  for (std::uint32_t id = 1; ids.size() < count; ++id) {
    if (id > std::numeric_limits<std::uint16_t>::max()) {
      throw BrandingError("the image has no free icon ids left for " + std::to_string(count) +
                          " images");
    }
    if (used.count(id) == 0) ids.push_back(static_cast<std::uint16_t>(id));
  }
  return ids;
}

Bytes GroupData(const std::vector<IconImage>& images, const std::vector<std::uint16_t>& ids) {
  Bytes group;
  AppendField<std::uint16_t>(group, 0);
  AppendField<std::uint16_t>(group, kIconType);
  AppendField(group, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    group.insert(group.end(), {image.Width, image.Height, image.ColorCount, image.Reserved});
    AppendField(group, image.Planes);
    AppendField(group, image.BitCount);
    AppendField(group, static_cast<std::uint32_t>(image.Data.size()));
    AppendField(group, ids[i]);
  }
  return group;
}

}  // namespace

std::vector<IconImage> ReadIconFile(ByteView file) {
  const std::size_t count = CheckIconDirectory(file);
  const std::size_t directory_end = kIconDirSize + count * kIconDirEntrySize;
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i)
    images.push_back(ReadIconEntry(file, i, directory_end));
  return images;
}

void ReplaceApplicationIcon(ResourceList& resources, const std::vector<IconImage>& images) {
  const auto first_group = std::find_if(resources.begin(), resources.end(), IsGroup);
  const ResourceKey group_name =
      first_group != resources.end() ? first_group->Name : ResourceKey::Number(1);
  const std::uint32_t language =
      first_group != resources.end() ? first_group->Language : DefaultLanguage(resources);
  std::set<std::uint32_t> replaced;  // images of the replaced group
  std::set<std::uint32_t> shared;    // images other groups still use
  for (const Resource& r : resources) {
    if (!IsGroup(r)) continue;
    const auto ids = IdsInGroup(r.Data);
    (r.Name == group_name ? replaced : shared).insert(ids.begin(), ids.end());
  }
  std::erase_if(resources, [&](const Resource& r) {
    return (IsGroup(r) && r.Name == group_name) ||
           (IsIcon(r) && !r.Name.Text && replaced.count(r.Name.Id) != 0 &&
            shared.count(r.Name.Id) == 0);
  });

  std::set<std::uint32_t> used;
  for (const Resource& r : resources) {
    if (IsIcon(r) && !r.Name.Text) used.insert(r.Name.Id);
  }
  const std::vector<std::uint16_t> ids = FreeIds(used, images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    resources.push_back({ResourceKey::Number(kResourceIcon), ResourceKey::Number(ids[i]), language,
                         0, images[i].Data});
  }
  resources.push_back(
      {ResourceKey::Number(kResourceGroupIcon), group_name, language, 0, GroupData(images, ids)});
}

}  // namespace vsk::tools
