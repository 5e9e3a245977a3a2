// The two files a launcher hands the installer: the setup, which carries
// the second block, and the copy of the first archive. Read through the
// handles the launcher hands down ("/HANDLES="), which it holds so that
// nobody can write, rename or delete either file while the installer runs;
// by name only when it could hand none down.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include <vsk/vsk.hpp>

#include "command_line.hpp"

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

}  // namespace vsk::installer
