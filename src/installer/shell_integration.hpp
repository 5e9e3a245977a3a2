// What an install adds to the shell beyond its folder: Start-menu shortcuts
// (one per program the settings name, and one to uninstall), a desktop
// link, an entry in the user's or the machine's PATH. Each addition is
// recorded as it is made (ShellRecord, kept in Uninstall.lst), so that a
// failed or cancelled run and the uninstaller remove exactly what was
// added: the links, the Start-menu folders that were made and are left
// empty, and the PATH entry, nothing else of the PATH.
#pragma once

#include <string>

#include "install_list.hpp"
#include "product_info.hpp"
#include "setup_settings.hpp"

namespace vsk::installer {

// Adds what `choices` ask for an install in `choices.target`, recording
// each addition in `record` at once. False, with `problem` set, when one
// cannot be made (what was made stays recorded, for RemoveShellIntegration).
bool AddShellIntegration(const SetupSettings& settings, const InstallChoices& choices,
                         const ProductInfo& product, bool elevated, ShellRecord& record,
                         std::wstring& problem);

// Removes what `record` lists: the links, the folders when empty, the PATH
// entry (once, and only it); the PATH change is announced to running
// programs. What is already gone is no failure.
void RemoveShellIntegration(const ShellRecord& record);

}  // namespace vsk::installer
