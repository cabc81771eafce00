# The update facility: no window code, so the headless runner and the tests can link it.
if(NOT TARGET orven_updater)
  find_package(ZLIB REQUIRED)
  file(GLOB _updater_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/shell/updater*.cpp)
  add_library(orven_updater STATIC ${_updater_sources})
  target_include_directories(orven_updater PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orven_updater PUBLIC orven_lib CURL::libcurl PkgConfig::SODIUM ZLIB::ZLIB)
  # The key is a build option only; it is never read at run time.
  target_compile_definitions(orven_updater PRIVATE ORVEN_UPDATE_PUBKEY="${ORVEN_UPDATE_PUBKEY}")
endif()
