/*
 * Reads a regular file's size, its modification time in Unix seconds and a packed DOS stamp of
 * that time in local time; a failed stat or anything but a regular file gives nothing.
 */
#include <sys/stat.h>

#include <ctime>

#include "member_file.hpp"

namespace vsk {

std::optional<MemberFileFacts> QueryMemberFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  MemberFileFacts facts;
  facts.Size = static_cast<std::int64_t>(info.st_size);
  std::tm local{};
  const std::time_t modified = info.st_mtime;
  facts.ModifiedUnixTime = static_cast<std::int64_t>(modified);
  // Stamp is set only when the local conversion succeeds; tm_year counts from 1900 and tm_mon from
  // 0, hence the offsets.
  if (::localtime_r(&modified, &local) != nullptr) {
    facts.Stamp = PackDosTimestamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec);
  }
  return facts;
}

}  // namespace vsk
