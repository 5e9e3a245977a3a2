// Puts a rewritten resource directory into a PE image, keeping the image
// valid. When the resource section holds nothing but the directory, the new
// one takes its place: it may grow as it likes when the section is the last
// one, and up to the next section's address (and the section's file size)
// otherwise. Else it goes into a section appended behind the image, and
// the old directory's bytes are cleared. The resource data directory, the
// section table, SizeOfImage and SizeOfInitializedData follow; the CheckSum
// field is left to the caller, which knows the whole file.
#pragma once

#include "branding/brand_bytes.hpp"
#include "branding/pe_file.hpp"
#include "branding/resource_tree.hpp"

namespace vsk::tools {

// The image `file` (whose headers are `headers` and whose current
// directory is `old`) with `resources` as its resources. BrandingError when
// its layout leaves no place for them: data behind the image, or no room
// for one more section header.
Bytes WithResources(ByteView file, const PeHeaders& headers, const ImageResources& old,
                    const ResourceList& resources);

}  // namespace vsk::tools
