# strings_pack (host): makes strings_packed.inc, the installer's compressed
# texts, from strings_tables.hpp. The test fails when the committed file is
# not what the tables give: regenerate it with
#   build/host/bin/strings_pack src/installer/strings_packed.inc
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(strings_pack ${CMAKE_CURRENT_LIST_DIR}/strings_pack.cpp)
  target_include_directories(strings_pack PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(strings_pack PRIVATE vsk::writer vsk::engine vsk_warnings)
  if(VSK_BUILD_TESTS)
    add_test(NAME ReferenceInstaller.PackedTextsMatchTheirTables
             COMMAND strings_pack --check ${CMAKE_CURRENT_LIST_DIR}/strings_packed.inc)
  endif()
endif()
