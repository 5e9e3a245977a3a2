// The exit codes of a setup: what Setup.exe, the installer and the
// uninstaller end with. Setup.exe passes the installer's on, so these are
// what deployment tools (software distribution, package managers, scripts)
// read; the values are the ones those tools already know from Windows
// Installer packages.
#pragma once

namespace vsk {

inline constexpr int kExitSucceeded = 0;
// Anything else that failed.
inline constexpr int kExitFailed = 1;
// The user cancelled (ERROR_INSTALL_USEREXIT).
inline constexpr int kExitCancelled = 1602;
// A newer version of the product is installed: a downgrade refused
// (ERROR_PRODUCT_VERSION).
inline constexpr int kExitNewerInstalled = 1638;
// The command line was refused (ERROR_INVALID_COMMAND_LINE).
inline constexpr int kExitBadCommandLine = 1639;
// Done, but a restart is needed to finish (ERROR_SUCCESS_REBOOT_REQUIRED).
inline constexpr int kExitRestartNeeded = 3010;

}  // namespace vsk
