# The update facility lives in orven_shell_core (every src/shell/*.cpp); it also needs zlib for
# zipped installers, and the public key, a build option only, is compiled into one file.
find_package(ZLIB REQUIRED)
target_link_libraries(orven_shell_core PUBLIC ZLIB::ZLIB)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/updater.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS ORVEN_UPDATE_PUBKEY="${ORVEN_UPDATE_PUBKEY}")
