# What `cmake --install` puts into the SDK: vskarc (and on Windows Setup.exe),
# the public headers and static libraries of vsk::engine and vsk::writer, a
# CMake package (find_package(vsk)) and a pkg-config file. Test programs,
# fuzz targets, benchmarks and GoogleTest have no install rules and stay out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VSK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vsk)

install(TARGETS vsk_engine vsk_writer EXPORT vskTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY src/engine/include/vsk src/writer/include/vsk
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp")

install(TARGETS vskarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET Setup)
  # Built by the launcher's own sub-build: an imported program here.
  install(PROGRAMS $<TARGET_FILE:Setup> DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT vskTargets NAMESPACE vsk:: DESTINATION ${VSK_CMAKE_INSTALL_DIR})
configure_package_config_file(cmake/vskConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/vskConfig.cmake
                              INSTALL_DESTINATION ${VSK_CMAKE_INSTALL_DIR})
# 0.x releases: a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vskConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vskConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vskConfigVersion.cmake
        DESTINATION ${VSK_CMAKE_INSTALL_DIR})

# The .pc file finds its prefix from its own folder, so an SDK unpacked
# anywhere (a .deb extracted for a test, a zip) works without editing.
file(RELATIVE_PATH VSK_PC_PREFIX_FROM_PCFILEDIR
     /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VSK_PC_PREFIX_FROM_PCFILEDIR "${VSK_PC_PREFIX_FROM_PCFILEDIR}")
# The writer's static library needs liblzma where it was built with it.
set(VSK_PC_WRITER_LIBS "")
if(VSK_WRITER_HAS_LZMA)
  set(VSK_PC_WRITER_LIBS "-llzma")
endif()
configure_file(cmake/vsk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vsk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vsk.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(WIN32)
  # A Windows SDK is used from a Linux machine: its consumers cross-build
  # with the toolchain file it was built with (the win32 preset's
  # cmake/toolchain-mingw-i686.cmake), which then also searches the SDK.
  if(CMAKE_TOOLCHAIN_FILE)
    install(FILES ${CMAKE_TOOLCHAIN_FILE} DESTINATION ${VSK_CMAKE_INSTALL_DIR})
  endif()
  install(DIRECTORY examples/installer
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vsk/examples)
endif()

# The SDK documents the format and the libraries; the benchmark figures stay
# in the source tree.
install(FILES docs/format.md docs/sdk.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
