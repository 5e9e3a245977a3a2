# What `cmake --install` puts into the SDK: vskarc (and on Windows Setup.exe),
# the public headers and static libraries of vsk::engine and vsk::writer, a
# CMake package (find_package(vsk)) and a pkg-config file. Test programs,
# fuzz targets, benchmarks and GoogleTest have no install rules and stay out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VSK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vsk)

if(VSK_SMALL_PROGRAMS)
  # The small-program sub-build (cmake/small-programs.cmake) adds the engine
  # built for small programs, which find_package(vsk) gives to a project
  # whose compiler has the win32 thread model (vskConfig.cmake), as target
  # vsk::engine too. Its headers are the ones installed below.
  install(TARGETS vsk_engine EXPORT vskSmallTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/small)
  install(EXPORT vskSmallTargets NAMESPACE vsk:: DESTINATION ${VSK_CMAKE_INSTALL_DIR})
  return()
endif()

install(TARGETS vsk_engine vsk_writer EXPORT vskTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY src/engine/include/vsk src/writer/include/vsk
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.hpp")

install(TARGETS vskarc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  # The native SDK carries the Windows launcher and installer that
  # VskCPack stamps setups from (share/vsk/windows), taken from a Windows
  # build of the same source (the host preset names build/win32/bin).
  set(VSK_WINDOWS_PROGRAMS_DIR "" CACHE PATH
      "A Windows build's bin/ whose Setup.exe and vsk_installer.exe the native SDK ships")
  if(VSK_WINDOWS_PROGRAMS_DIR)
    install(PROGRAMS ${VSK_WINDOWS_PROGRAMS_DIR}/Setup.exe ${VSK_WINDOWS_PROGRAMS_DIR}/vsk_installer.exe
            DESTINATION ${CMAKE_INSTALL_DATADIR}/vsk/windows OPTIONAL)
  endif()
endif()
if(TARGET Setup)
  # Built by the launcher's own sub-build: an imported program here.
  install(PROGRAMS $<TARGET_FILE:Setup> DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET vsk_installer)
  # The reference installer, from the small-program sub-build: what VskCPack
  # puts into a setup unless told otherwise.
  install(PROGRAMS $<TARGET_FILE:vsk_installer> DESTINATION ${CMAKE_INSTALL_BINDIR})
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
              cmake/VskCPack.cmake cmake/VskCPackPackage.cmake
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
  # Small programs (installers): their toolchain file, which includes the one
  # above, vsk_small_program(), and the engine built for them, which the
  # small-program sub-build installs into the same prefix.
  install(FILES ${VSK_SMALL_PROGRAMS_TOOLCHAIN} cmake/VskSmallProgram.cmake
                cmake/vsk_small_runtime.cpp
          DESTINATION ${VSK_CMAKE_INSTALL_DIR})
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --install
                  \"${VSK_SMALL_PROGRAMS_BINARY_DIR}\" --prefix \"\${CMAKE_INSTALL_PREFIX}\"
                  COMMAND_ERROR_IS_FATAL ANY)")
  install(DIRECTORY examples/installer examples/cpack-hello
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vsk/examples)
endif()

# The SDK documents the format and the libraries; the benchmark figures stay
# in the source tree.
install(FILES docs/format.md docs/sdk.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
