# The updater, orven_updater (check, download, signature, installer kinds, the program's
# replacement, the package's privileged step), builds on both systems over the platform's HTTP layer, with libgcrypt for the
# signatures and zlib for zipped installers. The shell offers it to the page
# (src/shell/updater_facility.cpp).
if(NOT TARGET orven_updater)
  if(WIN32)
    # Debian's mingw-w64 builds, linked statically like everything in the cross build.
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(ZLIB REQUIRED)
    find_library(ORVEN_GCRYPT libgcrypt.a REQUIRED)
    find_library(ORVEN_GPG_ERROR libgpg-error.a REQUIRED)
    add_library(orven_gcrypt INTERFACE)
    target_link_libraries(orven_gcrypt INTERFACE ${ORVEN_GCRYPT} ${ORVEN_GPG_ERROR} ws2_32)
  else()
    find_package(ZLIB REQUIRED)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
    add_library(orven_gcrypt INTERFACE)
    target_link_libraries(orven_gcrypt INTERFACE PkgConfig::GCRYPT)
  endif()
  set(_updater_dir ${CMAKE_CURRENT_LIST_DIR})
  # One file per road: the check and manifest, the Windows installer, the per-user program, the
  # Debian package and its privileged step; the handles, download and signature they share.
  add_library(orven_updater STATIC ${_updater_dir}/updater.cpp ${_updater_dir}/check.cpp
              ${_updater_dir}/install_kind.cpp ${_updater_dir}/windows_installer.cpp
              ${_updater_dir}/program_update.cpp ${_updater_dir}/package_update.cpp
              ${_updater_dir}/package_helper.cpp ${_updater_dir}/updater_http.cpp
              ${_updater_dir}/updater_minisign.cpp ${_updater_dir}/updater_semver.cpp
              ${_updater_dir}/updater_zip.cpp)
  target_include_directories(orven_updater PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orven_updater PUBLIC orven_platform orven_util orven_gcrypt ZLIB::ZLIB)
endif()

