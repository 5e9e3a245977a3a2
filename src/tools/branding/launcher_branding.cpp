#include "branding/launcher_branding.hpp"

#include "branding/manifest.hpp"
#include "branding/pe_file.hpp"
#include "branding/resource_section.hpp"
#include "branding/resource_tree.hpp"

namespace vsk::tools {

Bytes BrandLauncher(ByteView launcher, const Branding& branding) {
  const PeHeaders headers = ReadPeHeaders(launcher);
  const ImageResources old = ReadImageResources(launcher, headers);
  ResourceList resources = old.Resources;
  if (!branding.Icon.empty()) ReplaceApplicationIcon(resources, branding.Icon);
  if (!branding.Version.Empty()) EditVersionInfo(resources, branding.Version);
  if (branding.ExecutionLevel) SetExecutionLevel(resources, *branding.ExecutionLevel);
  return WithResources(launcher, headers, old, resources);
}

}  // namespace vsk::tools
