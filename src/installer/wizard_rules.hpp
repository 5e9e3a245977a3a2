// The wizard's decisions that need no window: whether a folder can take the
// install, and which components go together. Kept apart so that they are
// tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup_settings.hpp"
#include "strings.hpp"

namespace vsk::installer {

// Why the folder page refuses a folder: the text to show and what its "%1"
// stands for.
struct FolderRefusal {
  Text text;
  std::wstring argument;
};

// What is wrong with the name `folder` itself, before the disk is asked: not
// absolute (a drive letter and "\", or "\\server\share\"), a character no
// file name may hold, a part that is empty, "." or "..", or a device name
// (CON, NUL, COM1, "aux.txt" ...).
std::optional<FolderRefusal> FolderNameProblem(std::wstring_view folder);

// FolderNameProblem, then the disk: a file on the way, a drive that is
// missing or cannot be written (CD-ROM, read-only volume), or fewer than
// `required` bytes free there. `available` gets the free bytes (0 when
// unknown).
std::optional<FolderRefusal> FolderProblem(std::wstring_view folder, std::uint64_t required,
                                           std::uint64_t& available);

// Whether `name` is a usable Start-menu folder: not empty, no character a
// file name may not hold but "\" between parts, no empty, "." or ".." part.
bool IsUsableStartMenuFolder(std::wstring_view name);

// Ticks (`on`) component `index` and every component it depends on, or
// unticks it and every component that depends on it. A required component
// stays ticked: unticking what it needs changes nothing.
void TickComponent(const std::vector<Component>& components, std::vector<bool>& ticked,
                   std::size_t index, bool on);

}  // namespace vsk::installer
