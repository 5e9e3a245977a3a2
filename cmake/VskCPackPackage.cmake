# CPack's External generator runs this script (see VskCPack.cmake) with the
# staged install tree in CPACK_TEMPORARY_DIRECTORY. It makes
# <CPACK_PACKAGE_FILE_NAME>.exe: the tree as the setup's second block, the
# installer program as the first, stamped onto the launcher.
cmake_minimum_required(VERSION 3.19)

foreach(tool VSKARC LAUNCHER INSTALLER)
  if(NOT CPACK_VSK_${tool} OR NOT EXISTS "${CPACK_VSK_${tool}}")
    message(FATAL_ERROR "VskCPack: VSK_CPACK_${tool} names no file (\"${CPACK_VSK_${tool}}\"): "
                        "configure with the native vsk SDK's vskarc on the PATH and the "
                        "Windows SDK's toolchain file, or set VSK_CPACK_${tool}.")
  endif()
endforeach()
foreach(variable CPACK_PACKAGE_NAME CPACK_PACKAGE_VERSION CPACK_PACKAGE_VENDOR)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR "VskCPack: set ${variable}: the setup shows and registers it.")
  endif()
endforeach()

set(tree "${CPACK_TEMPORARY_DIRECTORY}")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/vsk")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/first/Installer")
file(COPY_FILE "${CPACK_VSK_INSTALLER}" "${work}/first/Installer/Varnskell.exe")

function(vsk_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "VskCPack: ${command} failed (${status}):\n${out}")
  endif()
endfunction()

# The installed files, relative to the install prefix, go into the second
# block, which stays inside the setup (the launcher copies only the first
# archive).
file(GLOB entries RELATIVE "${tree}" "${tree}/*")
if(NOT entries)
  message(FATAL_ERROR "VskCPack: the install tree ${tree} is empty: nothing to install.")
endif()
list(SORT entries)
vsk_run("${CPACK_VSK_VSKARC}" create "${work}/second.vsk" -C "${tree}" ${entries}
        --method lzma --no-progress)
vsk_run("${CPACK_VSK_VSKARC}" create "${work}/first.vsk" -C "${work}/first" Installer
        --no-progress)

# The numeric version takes 1 to 4 numbers: the leading ones of the
# package's version (1.2.3-rc1 gives 1.2.3).
string(REGEX MATCH "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?" numeric "${CPACK_PACKAGE_VERSION}")
set(branding --version-info "ProductName=${CPACK_PACKAGE_NAME}"
             --version-info "CompanyName=${CPACK_PACKAGE_VENDOR}"
             --version-info "FileDescription=${CPACK_PACKAGE_NAME} Setup"
             --execution-level "${CPACK_VSK_EXECUTION_LEVEL}")
if(numeric)
  list(APPEND branding --version-info "ProductVersion=${numeric}"
                       --version-info "FileVersion=${numeric}")
endif()
if(CPACK_VSK_ICON)
  list(APPEND branding --icon "${CPACK_VSK_ICON}")
endif()
set(setup "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe")
vsk_run("${CPACK_VSK_VSKARC}" stamp "${CPACK_VSK_LAUNCHER}" "${work}/first.vsk"
        "${work}/second.vsk" -o "${setup}" ${branding})
set(CPACK_EXTERNAL_BUILT_PACKAGES "${setup}")
