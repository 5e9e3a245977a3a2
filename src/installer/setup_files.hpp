// The two files a launcher hands the installer: the setup, which carries
// the second block, and the copy of the first archive. Read through the
// handles the launcher hands down ("/HANDLES="), which it holds so that
// nobody can write, rename or delete either file while the installer runs;
// by name only when it could hand none down.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vsk/vsk.hpp>

#include "command_line.hpp"
#include "setup_settings.hpp"

namespace vsk::installer {

struct SetupFiles {
  std::unique_ptr<vsk::TFileStream> setup;
  std::unique_ptr<vsk::TFileStream> data;
};

// Both files, or nothing (with `problem` set) when a handle is no open file
// or a file cannot be opened. Opened by name, each is held denying writers.
std::optional<SetupFiles> OpenSetupFiles(const CommandLine& args, std::wstring& problem);

// The setup's second block as a stream of its own: a window over `setup`,
// which must outlive it. Raises when the setup carries no payload or its
// second block does not lie whole inside the file.
std::unique_ptr<vsk::TStream> OpenSecondBlock(vsk::TStream& setup);

// The bytes of the member `name` of `archive` (the first archive's copy),
// found by its decoded name without letter case; nothing when there is no
// such member. A member too large for a text is refused (`problem`); a
// damaged one raises.
std::optional<std::string> ReadMember(vsk::TStream& archive, std::wstring_view name,
                                      std::wstring& problem);

// The installer program itself travels in the first archive as
// "Installer\Varnskell.exe" (with whatever it needs beside it): not for the
// install folder.
bool IsInstallerMember(std::wstring_view name);

// The expanded bytes the install writes: `always` of the members no
// component names, and `per_component` of each component's (in the
// settings' order), over the first archive (but the installer's own
// Installer\ members) and the second block; headers are read, no data.
struct InstallSizes {
  std::uint64_t always = 0;
  std::vector<std::uint64_t> per_component;
};
InstallSizes MeasureInstall(vsk::TStream& data, vsk::TStream& second_block,
                            const SetupSettings& settings);

// The setup's settings: Installer\Setup.ini of the first archive, or the
// defaults when it has none; nothing, with `problem` set, when the member
// is not well formed.
std::optional<SetupSettings> ReadSetupSettings(vsk::TStream& archive, std::wstring& problem);

}  // namespace vsk::installer
