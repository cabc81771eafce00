# The asset packer: turns the page's built folder into the table the shell embeds. It runs on
# the build machine, so the cross build compiles it with the build machine's own compiler.
if(NOT WIN32)
  find_package(ZLIB REQUIRED)
  add_executable(orven-asset-packer asset_packer.cpp)
  target_link_libraries(orven-asset-packer PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM ZLIB::ZLIB)
else()
  find_program(ORVEN_HOST_CXX NAMES c++ g++ PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  set(_packer ${CMAKE_CURRENT_BINARY_DIR}/host/orven-asset-packer)
  add_custom_command(OUTPUT ${_packer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
    COMMAND ${ORVEN_HOST_CXX} -std=c++20 -O2 -o ${_packer} ${CMAKE_CURRENT_SOURCE_DIR}/asset_packer.cpp
            -lbrotlienc -lsodium -lz
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/asset_packer.cpp
    COMMENT "Building the asset packer for the build machine"
    VERBATIM)
  add_custom_target(orven-asset-packer DEPENDS ${_packer})
endif()
