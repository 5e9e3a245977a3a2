// Icon files (.ico) and the application icon of an image. A .ico holds a
// directory (ICONDIR, then one ICONDIRENTRY per image with the image's file
// offset) and the images, each a PNG or a BMP without its file header. In
// an image the same images are RT_ICON resources, and an RT_GROUP_ICON
// resource holds the directory with each file offset replaced by the
// 16-bit id of the image's RT_ICON.
#pragma once

#include <cstdint>
#include <vector>

#include "branding/brand_bytes.hpp"
#include "branding/resource_tree.hpp"

namespace vsk::tools {

struct IconImage {
  std::uint8_t Width = 0;  // 0 means 256
  std::uint8_t Height = 0;
  std::uint8_t ColorCount = 0;
  std::uint8_t Reserved = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  Bytes Data;
};

// The images of the icon file `file`, in directory order. BrandingError
// when it is not one: a cursor or other file, no images, an image outside
// the file, or image data that is neither PNG nor BMP.
std::vector<IconImage> ReadIconFile(ByteView file);

// Makes `images` the application icon: they replace the first icon group
// (in every language it has) and the images it used, which no other group
// shares; without a group, they become group 1. New images take the
// lowest ids no remaining image uses.
void ReplaceApplicationIcon(ResourceList& resources, const std::vector<IconImage>& images);

}  // namespace vsk::tools
