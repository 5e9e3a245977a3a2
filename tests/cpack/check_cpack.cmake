# VskCPack's package script, checked without Windows: runs `cpack` on the
# component product in product/ and reads what the setup holds, refuses the
# products it must refuse, and converts licences of every encoding.
#
#   cmake -DCHECK=package|defaults|faults|windows-host|license -DVSKARC=<host vskarc> -DLAUNCHER=<Setup.exe>
#         -DWORK=<empty folder> -P check_cpack.cmake
cmake_minimum_required(VERSION 3.25)

set(here "${CMAKE_CURRENT_LIST_DIR}")
set(modules "${here}/../../cmake")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    fail("${command} failed (${status}):\n${output}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Configures product/ into `build` (with -DVSK_TEST_VARIANT=`variant`) and runs
# cpack there with `vskarc` (default VSKARC); sets `status_out` and
# `output_out`.
function(package build variant status_out output_out)
  set(vskarc "${VSKARC}")
  if(ARGC GREATER 4)
    set(vskarc "${ARGV4}")
  endif()
  file(REMOVE_RECURSE "${build}")
  file(MAKE_DIRECTORY "${build}")
  file(WRITE "${build}/installer.exe" "MZ an installer program")
  run(configured "${CMAKE_COMMAND}" -S "${here}/product" -B "${build}"
      "-DCMAKE_MODULE_PATH=${modules}" "-DVSK_CPACK_VSKARC=${vskarc}"
      "-DVSK_CPACK_LAUNCHER=${LAUNCHER}" "-DVSK_CPACK_INSTALLER=${build}/installer.exe"
      "-DVSK_TEST_VARIANT=${variant}")
  execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" -G External WORKING_DIRECTORY "${build}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${status_out} "${status}" PARENT_SCOPE)
  set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

function(count_matches out regex text)
  string(REGEX MATCHALL "${regex}" matches "${text}")
  list(LENGTH matches count)
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# Exactly the variables that draw a warning, each once.
function(check_warnings output)
  set(expected CPACK_NSIS_COMPRESSOR CPACK_NSIS_MUI_UNIICON CPACK_NSIS_EXTRA_INSTALL_COMMANDS
               CPACK_NSIS_plugins_INSTALL_DIRECTORY CPACK_NSIS_UNINSTALL_NAME
               CPACK_COMPONENT_GROUP_EXTRAS_DESCRIPTION CPACK_NSIS_MENU_LINKS)
  foreach(variable IN LISTS expected)
    count_matches(count "VskCPack: ${variable}[ :]" "${output}")
    if(NOT count EQUAL 1)
      fail("${variable}: ${count} warnings, not one:\n${output}")
    endif()
  endforeach()
  list(LENGTH expected expected_count)
  count_matches(count "CMake Warning" "${output}")
  if(NOT count EQUAL expected_count)
    fail("${count} warnings where ${expected_count} variables are unsupported:\n${output}")
  endif()
endfunction()

function(check_package)
  set(build "${WORK}/product")
  package("${build}" "" status output)
  if(NOT status EQUAL 0)
    fail("cpack failed (${status}):\n${output}")
  endif()
  check_warnings("${output}")
  set(setup "${build}/Sample-setup.exe")

  # The settings, whole: member lists, flags, the NSIS variables' values.
  run(ignored "${VSKARC}" payload "${setup}" --extract 1 -o "${build}/first.vsk")
  run(settings "${VSKARC}" extract "${build}/first.vsk" "Installer\\Setup.ini" -o -)
  file(READ "${here}/expected-Setup.ini" expected)
  if(NOT settings STREQUAL expected)
    file(WRITE "${build}/Setup.ini" "${settings}")
    fail("Installer\\Setup.ini (${build}/Setup.ini) differs from expected-Setup.ini:\n"
         "${settings}")
  endif()

  # The Windows-1252 licence as UTF-8, and the German one beside it.
  run(license "${VSKARC}" extract "${build}/first.vsk" "Installer\\License.txt" -o -)
  if(NOT license STREQUAL "Lizenz für Sample – 5 €\n")
    fail("License.txt: '${license}'")
  endif()
  run(license "${VSKARC}" extract "${build}/first.vsk" "Installer\\License.de.txt" -o -)
  if(NOT license STREQUAL "Lizenz auf Deutsch\n")
    fail("License.de.txt: '${license}'")
  endif()

  # One install tree: the components' files where install() put them, no
  # component's name as a folder, the disabled component's files inside.
  run(ignored "${VSKARC}" payload "${setup}" --extract 2 -o "${build}/second.vsk")
  run(listing "${VSKARC}" list "${build}/second.vsk")
  string(REGEX MATCHALL "[^ \n]+\\\\[^\n]+|README.txt" names "${listing}")
  list(SORT names)
  set(tree "README.txt" "bin\\core.dll" "bin\\sample-config.exe" "bin\\sample.exe"
           "docs\\Handbuch-Übersicht.txt" "docs\\はじめに.txt" "plugins\\import-csv.dll"
           "plugins\\import-xml.dll")
  if(NOT names STREQUAL tree)
    fail("the second block holds ${names}, not ${tree}:\n${listing}")
  endif()

  # The signing command: the installer program before packing (the packed
  # copy is the signed one), then the stamped setup, and nothing else.
  file(STRINGS "${build}/sign.log" calls)
  file(SIZE "${build}/installer.exe" installer_size)
  file(SIZE "${setup}" setup_size)
  set(expected_calls "Varnskell.exe ${installer_size}" "Sample-setup.exe ${setup_size}")
  if(NOT calls STREQUAL expected_calls)
    fail("signing calls: ${calls}, not ${expected_calls}")
  endif()
  run(installer "${VSKARC}" extract "${build}/first.vsk" "Installer\\Varnskell.exe" -o -)
  if(NOT installer MATCHES "SIGNED-BY-TEST$")
    fail("the packed installer program is not the signed one: '${installer}'")
  endif()

  # The copyright in the version information (UTF-16LE).
  set(utf16 "")
  string(HEX "Copyright 2026 Example Ltd" hex)
  string(REGEX REPLACE "(..)" "\\100" utf16 "${hex}")
  file(READ "${setup}" setup_hex HEX)
  string(FIND "${setup_hex}" "${utf16}" at)
  if(at EQUAL -1)
    fail("the setup's version information lacks the copyright CPACK_VSK_COPYRIGHT sets")
  endif()
endfunction()

# A product that leaves CPack's defaults (the registry key and install
# folder "<name> <version>"), names no programs to link and installs as one
# piece: a stable identity and folder, the display name CPack gives, no
# component sections or shortcuts, and the same files in the one tree.
function(check_defaults)
  set(build "${WORK}/defaults")
  package("${build}" defaults status output)
  if(NOT status EQUAL 0)
    fail("cpack failed (${status}):\n${output}")
  endif()
  set(setup "${build}/Sample-setup.exe")
  run(ignored "${VSKARC}" payload "${setup}" --extract 1 -o "${build}/first.vsk")
  run(settings "${VSKARC}" extract "${build}/first.vsk" "Installer\\Setup.ini" -o -)
  foreach(line "identity = Sample" "display_name = Sample 2.5.0" "install_folder = Sample"
               "start_menu_folder = Sample")
    if(NOT settings MATCHES "\n${line}\n")
      fail("Setup.ini lacks '${line}':\n${settings}")
    endif()
  endforeach()
  if(settings MATCHES "\\[component|shortcut")
    fail("component sections or shortcuts nobody asked for:\n${settings}")
  endif()
  run(ignored "${VSKARC}" payload "${setup}" --extract 2 -o "${build}/second.vsk")
  run(listing "${VSKARC}" list "${build}/second.vsk")
  if(NOT listing MATCHES "\n8 members" OR listing MATCHES "Unspecified|applications")
    fail("the one tree is not the install tree:\n${listing}")
  endif()
endfunction()

# Products VskCPack refuses: cpack fails and says why; no setup appears.
function(check_faults)
  set(cases
      "clash|components applications and plugins both install bin/core.dll"
      "rtf|License.rtf is RTF"
      "missing-program|CPACK_PACKAGE_EXECUTABLES names bin/viewer.exe, which the install tree"
      "signer-fails|-E false .*Varnskell.exe failed")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 fault)
    list(GET case 1 message)
    set(build "${WORK}/fault-${fault}")
    package("${build}" "${fault}" status output)
    string(REGEX REPLACE "\n +" " " output_joined "${output}")
    if(status EQUAL 0 OR NOT output_joined MATCHES "${message}")
      fail("${fault}: cpack ended with ${status}, without '${message}':\n${output}")
    endif()
    if(EXISTS "${build}/Sample-setup.exe")
      fail("${fault}: a setup appeared all the same")
    endif()
  endforeach()
endfunction()

# A build host whose vskarc has no LZMA encoder (Windows' vskarc.exe, here
# a stand-in that answers --method lzma as it does): the setup is made all
# the same, with lh5 members, and one warning says so.
function(check_windows_host)
  set(build "${WORK}/windows-host")
  set(stand_in "${WORK}/vskarc-without-lzma")
  file(WRITE "${stand_in}" "#!/bin/sh
case \" $* \" in *' --method lzma '*)
  echo 'vskarc: ELzmaEncoderUnavailable: This build cannot create LZMA members' >&2
  exit 1;;
esac
exec '${VSKARC}' \"$@\"
")
  file(CHMOD "${stand_in}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  package("${build}" "" status output "${stand_in}")
  if(NOT status EQUAL 0)
    fail("cpack failed (${status}):\n${output}")
  endif()
  string(REGEX REPLACE "\n +" " " joined "${output}")
  count_matches(count "cannot write LZMA members" "${joined}")
  if(NOT count EQUAL 1)
    fail("${count} warnings about the missing LZMA encoder, not one:\n${output}")
  endif()
  run(ignored "${VSKARC}" payload "${build}/Sample-setup.exe" --extract 2 -o "${build}/second.vsk")
  run(listing "${VSKARC}" list "${build}/second.vsk")
  # lh5 stores what it cannot shrink (these small files): no LZMA member.
  if(listing MATCHES "\nLZ2 " OR NOT listing MATCHES "\n8 members")
    fail("the install tree is not packed with lh5:\n${listing}")
  endif()
endfunction()

# Licences in the encodings vendors have (licenses/, with carriage returns,
# a character outside the BMP): each comes out as UTF-8 without a byte
# order mark, byte for byte.
function(check_license)
  set(VSK_CPACK_FUNCTIONS_ONLY TRUE)
  include("${modules}/VskCPackPackage.cmake")
  set(cases "utf-8|utf-8.txt" "utf-8-bom|utf-8.txt" "utf-16le|utf-8.txt" "utf-16be|utf-8.txt"
            "windows-1252|windows-1252.expected")
  foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 expected)
    vsk_write_license("${here}/licenses/${name}.txt" "${WORK}/${name}.txt")
    file(READ "${here}/licenses/${expected}" expected_hex HEX)
    file(READ "${WORK}/${name}.txt" actual_hex HEX)
    if(NOT actual_hex STREQUAL expected_hex)
      fail("${name}: the licence came out as ${actual_hex}, not ${expected_hex}")
    endif()
  endforeach()
  # Which licence is shown: CMake's placeholder (CPack's default) and a
  # licence page the project turned off give none.
  set(vendor "${here}/licenses/utf-8.txt")
  set(placeholder "${CMAKE_ROOT}/Templates/CPack.GenericLicense.txt")
  foreach(case "${vendor}||${vendor}" "${placeholder}||" "${vendor}|ON|")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 CPACK_RESOURCE_FILE_LICENSE)
    list(GET case 1 CPACK_NSIS_IGNORE_LICENSE_PAGE)
    list(GET case 2 expected)
    vsk_license_file(shown)
    if(NOT shown STREQUAL expected)
      fail("licence ${CPACK_RESOURCE_FILE_LICENSE} (ignore page: "
           "${CPACK_NSIS_IGNORE_LICENSE_PAGE}): shown '${shown}', not '${expected}'")
    endif()
  endforeach()
endfunction()

foreach(variable CHECK VSKARC LAUNCHER WORK)
  if(NOT DEFINED ${variable})
    fail("check_cpack.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT CHECK STREQUAL "license" AND NOT EXISTS "${LAUNCHER}")
  # A host build without a Windows build beside it (VSK_WINDOWS_PROGRAMS_DIR).
  message(FATAL_ERROR "SKIP: no launcher to stamp at '${LAUNCHER}'")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(CHECK STREQUAL "package")
  check_package()
elseif(CHECK STREQUAL "faults")
  check_faults()
elseif(CHECK STREQUAL "defaults")
  check_defaults()
elseif(CHECK STREQUAL "windows-host")
  check_windows_host()
elseif(CHECK STREQUAL "license")
  check_license()
else()
  fail("CHECK is package, defaults, faults, windows-host or license, not ${CHECK}")
endif()
