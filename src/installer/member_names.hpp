// Which member names may be installed below a target folder. An archive is
// data from outside: a name must not lead out of the folder, name a device,
// or be a second spelling of an earlier member's file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vsk::installer {

// Why `name` (folders separated by "\", "/" counted as a separator too,
// since Windows takes it as one) must not be installed, or nullptr when it
// may be.
const char* WhyUnsafeMemberName(std::wstring_view name);

// The names a run installs, compared as Windows compares file names: without
// case.
class InstalledNames {
 public:
  // False when `name` equals an earlier name but for case.
  bool Add(std::wstring_view name);

 private:
  std::vector<std::wstring> folded_;  // sorted
};

}  // namespace vsk::installer
