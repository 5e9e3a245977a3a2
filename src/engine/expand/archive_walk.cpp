#include "vsk/archive_walk.hpp"

#include <cstdint>
#include <limits>

namespace vsk {

namespace {
// The last position a 32-bit stream can reach. A seek aimed beyond it lands
// on it, so a walk that went on from there would reread one header forever.
constexpr std::int64_t kLastPosition = std::numeric_limits<std::int32_t>::max();
}  // namespace

ArchiveInfo ReadArchiveInfo(TVSInstCompress& component, TStream& archive) {
  ArchiveInfo info;
  component.ReadArchiveHeader(archive, info.Header, info.MethodId);
  return info;
}

void WalkMembers(TVSInstCompress& component, TStream& archive, const ArchiveInfo& info,
                 const std::function<void(const ArchiveMember&)>& visit) {
  // Sum of the expanded sizes passed so far, wrapping like the 32-bit field.
  std::uint32_t passed = 0;
  ArchiveMember member;
  // Where the next header starts, counted in 64 bits so that a member
  // claiming to run past the 32-bit range cannot wrap or clamp it.
  std::int64_t header_at = archive.Position();
  // A header whose member data would start beyond the last position cannot
  // be used: the walk ends there as it ends inside a cut-off header.
  while (header_at < kLastPosition &&
         component.ReadEntryHeader(archive, member.Entry, member.Name)) {
    if (static_cast<std::int32_t>(passed) >= info.Header.TotalSize) return;
    const std::int64_t data_at = header_at + kEntryHeaderSize + member.Entry.NameLength;
    if (data_at > kLastPosition) return;
    member.DataPosition = static_cast<std::int32_t>(data_at);
    visit(member);
    header_at = data_at + member.Entry.CompressedSize;
    archive.SetPosition(ClampSeekTarget(member.DataPosition, member.Entry.CompressedSize));
    passed += static_cast<std::uint32_t>(member.Entry.ExpandedSize);
  }
}

}  // namespace vsk
