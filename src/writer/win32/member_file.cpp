/*
 * Gathers the same facts on Windows, reading attributes by path without opening the file; a path
 * that does not widen from UTF-8, a failed query or a directory gives nothing. The size is joined
 * from two 32-bit halves, and the last-write time becomes Unix seconds and, through local time, a
 * packed DOS stamp.
 */
#include <windows.h>

#include "member_file.hpp"
#include "vsk/unicode.hpp"

namespace vsk {

namespace {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t kFileTimeTicksPerSecond = 10'000'000;
constexpr std::int64_t kFileTimeSecondsBefore1970 = 11'644'473'600;

std::int64_t UnixTimeOf(const FILETIME& time) {
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Integer division drops sub-second ticks; for example 116444736000000000 ticks give 11644473600
  // seconds, which is Unix time 0.
  return ticks / kFileTimeTicksPerSecond - kFileTimeSecondsBefore1970;
}

}  // namespace

std::optional<MemberFileFacts> QueryMemberFile(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  if (!wide) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
  MemberFileFacts facts;
  facts.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                         data.nFileSizeLow);
  facts.ModifiedUnixTime = UnixTimeOf(data.ftLastWriteTime);
  FILETIME local{};
  SYSTEMTIME time{};
  // Both conversions must succeed, otherwise Stamp keeps its default.
  if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) &&
      FileTimeToSystemTime(&local, &time)) {
    facts.Stamp = PackDosTimestamp(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                                   time.wSecond);
  }
  return facts;
}

}  // namespace vsk
