# Packages of what cmake/install.cmake installs (see the package presets):
# natively a .deb for Debian, for Windows a .zip SDK used from a Linux
# machine with the MinGW toolchain file it carries.
set(CPACK_PACKAGE_NAME vsk)
set(CPACK_PACKAGE_VENDOR "VSK project")
set(CPACK_PACKAGE_CONTACT "VSK maintainers <maintainers@users.noreply.c-seed-09d90671.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "SDK for VSK self-extracting setups: archive engine, archive writer, vskarc")
set(CPACK_PACKAGE_DESCRIPTION
    "Static C++20 libraries to read and write VSK archives (vsk::engine,
vsk::writer) and the payload of a stamped setup, with CMake and pkg-config
files, and vskarc, the tool that creates, lists, tests and extracts archives
and stamps payloads onto the launcher.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)  # programs only; static libraries keep their symbols

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME vsk-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# vskarc's run-time libraries come from dpkg-shlibdeps. The static libraries
# hold C++20 code that refers to the C++ library of the compiler that built
# them: the package depends on that version's development files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" VSK_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libstdc++-${VSK_GCC_MAJOR}-dev")
endif()
if(VSK_WRITER_HAS_LZMA)
  # libvsk_writer.a calls liblzma's encoder.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", liblzma-dev")
  string(REGEX REPLACE "^, " "" CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "g++, cmake, pkg-config")

include(CPack)
