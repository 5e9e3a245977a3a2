// An install over an earlier version of the same product: found through
// the uninstall key named by the product's identity, wherever it was
// installed; refused when it would replace a newer version (a downgrade)
// unless the vendor or the user allows it. And a vendor's move from
// another installer: that installer's uninstall key, whose quiet uninstall
// runs before anything is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup_settings.hpp"

namespace vsk::installer {

struct EarlierInstall {
  std::wstring location;  // InstallLocation
  std::wstring version;   // DisplayVersion
};

// The install the key `identity` records under the root an install with
// `elevated` writes to; nothing when there is none or it names no folder.
std::optional<EarlierInstall> FindEarlierInstall(const std::wstring& identity, bool elevated);

// Compares dotted versions number by number ("1.10" after "1.9"; a missing
// number counts as 0; a part that is no number compares as text): <0, 0, >0.
int CompareVersions(std::wstring_view a, std::wstring_view b);

// Runs the quiet uninstall of the other installer's key `key` (HKLM, then
// HKCU; for an `elevated` run HKLM only, which only administrators write): its
// QuietUninstallString, else its UninstallString with " /S", and waits until it has ended and the
// key is gone. True when there is no such key or it was removed; false, with `problem` set,
// otherwise.
bool MigrateFrom(const std::wstring& key, bool elevated, std::wstring& problem);

}  // namespace vsk::installer
