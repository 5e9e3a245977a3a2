# VskCPack: makes a setup (<CPACK_PACKAGE_FILE_NAME>.exe) from a project's
# install tree with `cpack -G External`. Include it after find_package(vsk)
# and before include(CPack):
#
#   find_package(vsk 0.1 REQUIRED)
#   set(CPACK_PACKAGE_NAME Hello)           # the product's name
#   set(CPACK_PACKAGE_VENDOR "Example Ltd") # its publisher
#   set(CPACK_PACKAGE_VERSION 1.2.3)
#   set(CPACK_PACKAGE_EXECUTABLES hello "Hello")  # Start-menu shortcuts
#   set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/hello.ico)  # the setup's icon
#   set(CPACK_VSK_COPYRIGHT "Copyright 2026 Example Ltd")    # LegalCopyright
#   include(VskCPack)
#   include(CPack)
#   cpack_add_component(applications REQUIRED)   # components, as for NSIS
#
# It honours the variables CPack's NSIS generator reads where the setup has
# a counterpart (the install folder, display name and icon, links, contact,
# PATH option, registry key, shortcuts, desktop link, licence, components);
# each one it does not honour draws one warning at `cpack` time (docs/sdk.md
# has the table). Its own variables:
#   CPACK_VSK_COPYRIGHT         LegalCopyright (default "Copyright © <vendor>")
#   CPACK_VSK_ICON              the setup's icon, before CPACK_NSIS_MUI_ICON
#   CPACK_VSK_EXECUTION_LEVEL   the launcher's manifest (requireAdministrator)
#   CPACK_VSK_SIGN_COMMAND      a command list run on the installer program
#                               before packing and on the setup after
#                               stamping: <file> is the file, <signed> (if
#                               used) the signed copy the tool writes
#   CPACK_VSK_LICENSE_<LANG>    the licence in another language (DE, PT_BR...)
#   CPACK_VSK_README            installed file the finish page offers
#   CPACK_VSK_PATH_DEFAULT      none | user | machine: the PATH option's default
#   CPACK_VSK_ALLOW_DOWNGRADE   let an older version replace a newer one
#   CPACK_VSK_MIGRATE_UNINSTALL_KEY  another installer's uninstall key, whose
#                               quiet uninstall runs first
#   CPACK_VSK_METHOD            the install tree's method (default lzma)
#
# CPack stages the install tree; the package script (VskCPackPackage.cmake)
# merges the components' trees into one, packs it with the host's vskarc
# into the setup's second block, puts the installer program, its settings
# (Installer\Setup.ini) and the licence into the first archive, and stamps
# both onto the Windows launcher with the product's name, publisher, version
# and copyright as version information. The tools come from the SDK:
#   VSK_CPACK_VSKARC     the host's vskarc (bin/vskarc of the native SDK,
#                        or the one on the PATH)
#   VSK_CPACK_LAUNCHER   the Windows launcher, Setup.exe
#   VSK_CPACK_INSTALLER  the installer program the setup runs
# found in this file's SDK or beside the host's vskarc (share/vsk/windows),
# or set them (cache variables).
include_guard(GLOBAL)

# The SDK this file belongs to: a Windows SDK when the project cross-builds
# with its toolchain file (Setup.exe in its bin/), or the native one.
get_filename_component(_vsk_cpack_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# The host's vskarc: the native SDK's (the .deb puts it on the PATH), never
# looked up in a cross build's target root.
find_program(VSK_CPACK_VSKARC vskarc
  HINTS "${_vsk_cpack_prefix}/bin" NO_CMAKE_FIND_ROOT_PATH
  DOC "The host's vskarc, which packs and stamps the setup")
set(_vsk_cpack_windows_dirs "${_vsk_cpack_prefix}/bin" "${_vsk_cpack_prefix}/share/vsk/windows")
if(VSK_CPACK_VSKARC)
  get_filename_component(_vsk_cpack_host_prefix "${VSK_CPACK_VSKARC}" DIRECTORY)
  list(APPEND _vsk_cpack_windows_dirs "${_vsk_cpack_host_prefix}/../share/vsk/windows")
endif()
find_file(VSK_CPACK_LAUNCHER Setup.exe HINTS ${_vsk_cpack_windows_dirs}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "The Windows launcher the setup is stamped onto")
find_file(VSK_CPACK_INSTALLER vsk_installer.exe HINTS ${_vsk_cpack_windows_dirs}
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "The installer program the setup runs")
unset(_vsk_cpack_prefix)
unset(_vsk_cpack_host_prefix)
unset(_vsk_cpack_windows_dirs)

set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_REQUESTED_VERSIONS "1.0")
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VskCPackPackage.cmake")
# CPack hands the script every CPACK_ variable: the tools travel as such.
set(CPACK_VSK_VSKARC "${VSK_CPACK_VSKARC}")
set(CPACK_VSK_LAUNCHER "${VSK_CPACK_LAUNCHER}")
set(CPACK_VSK_INSTALLER "${VSK_CPACK_INSTALLER}")
if(NOT DEFINED CPACK_VSK_EXECUTION_LEVEL)
  set(CPACK_VSK_EXECUTION_LEVEL requireAdministrator)
endif()
