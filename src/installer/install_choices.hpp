// What an install run does by default, and the components it installs:
// the defaults the wizard starts from and that /S takes as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "product_info.hpp"
#include "setup_settings.hpp"

namespace vsk::installer {

// The key the install is registered under: the settings' identity, else
// the product's name.
std::wstring IdentityOf(const SetupSettings& settings, const ProductInfo& product);

// Why /COMPONENTS= cannot be taken (it names an id the setup has not);
// empty when it can or is not given.
std::wstring RefusalOfComponents(const SetupSettings& settings, const CommandLine& args);

// Adds to `chosen` (one per component) the required components and,
// transitively, what every chosen one depends on.
void AddRequiredAndDependencies(const SetupSettings& settings, std::vector<bool>& chosen);

// The defaults: the folder /D= names, else the earlier install's, else the
// default folder (with the settings' install_folder below Program Files or
// the user's Programs); every component but the disabled ones, or those
// /COMPONENTS= names (required ones and dependencies added); the settings'
// Start-menu folder and PATH choice (a machine's PATH only when elevated);
// no desktop link. `target` is empty when no folder can be told.
InstallChoices DefaultChoices(const SetupSettings& settings, const ProductInfo& product,
                              bool elevated, const CommandLine& args);

// Whether the run installs `member`: one no component names always, else
// one a chosen component names.
bool IsChosenMember(const SetupSettings& settings, const InstallChoices& choices,
                    std::wstring_view member);

}  // namespace vsk::installer
