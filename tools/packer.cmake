# The asset packer: turns the page's built folder into the table the shell embeds.
if(NOT WIN32)
  add_executable(orven-asset-packer asset_packer.cpp)
  target_link_libraries(orven-asset-packer PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)
endif()
