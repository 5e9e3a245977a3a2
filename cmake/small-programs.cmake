# The Windows builds' small programs: the example installer, built the way an
# SDK user builds one (vsk_small_program, VskSmallProgram.cmake), the
# reference installer (src/installer, vsk_installer.exe), and the
# engine it links, which the Windows SDK ships for small programs. They need
# other compilers than the rest of this build (the win32 thread model, see
# toolchain-mingw-<cpu>-small.cmake), so they are a build of their own: this
# source tree with VSK_SMALL_PROGRAMS, at -Os (MinSizeRel). Its
# example_installer.exe and vsk_installer.exe land in this build's bin/ and
# are known here as targets example_installer and vsk_installer;
# cmake/install.cmake installs its engine.
include(ExternalProject)

set(VSK_SMALL_PROGRAMS_TOOLCHAIN
    ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-${CMAKE_SYSTEM_PROCESSOR}-small.cmake)
set(VSK_SMALL_PROGRAMS_BINARY_DIR ${CMAKE_BINARY_DIR}/small-programs)
set(example_installer_program ${VSK_RUNTIME_OUTPUT_DIRECTORY}/example_installer.exe)
set(vsk_installer_program ${VSK_RUNTIME_OUTPUT_DIRECTORY}/vsk_installer.exe)

ExternalProject_Add(small_programs
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VSK_SMALL_PROGRAMS_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${VSK_SMALL_PROGRAMS_TOOLCHAIN}
             -DVSK_SMALL_PROGRAMS=ON
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DVSK_RUNTIME_OUTPUT_DIRECTORY=${VSK_RUNTIME_OUTPUT_DIRECTORY}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${example_installer_program} ${vsk_installer_program})

add_executable(example_installer IMPORTED GLOBAL)
set_target_properties(example_installer PROPERTIES IMPORTED_LOCATION ${example_installer_program})
add_dependencies(example_installer small_programs)

add_executable(vsk_installer IMPORTED GLOBAL)
set_target_properties(vsk_installer PROPERTIES IMPORTED_LOCATION ${vsk_installer_program})
add_dependencies(vsk_installer small_programs)
