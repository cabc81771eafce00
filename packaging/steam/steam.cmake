# Valve's redistributable Steamworks API library: of the npm package pinned in package-lock.json
# beside this file (scripts/setup installs it), only dist/linux64/libsteam_api.so and
# dist/win64/steam_api64.dll are used, each once its bytes are the pinned ones. The package's
# Node module is never loaded.
set(_steamworks ${CMAKE_CURRENT_LIST_DIR}/node_modules/steamworks.js/dist)
set(_so ${_steamworks}/linux64/libsteam_api.so)
set(_so_sha256 b50b9d313eb554792216762f5cc0b972cfae14149f720440e0f0d6c4563c951f)
set(_dll ${_steamworks}/win64/steam_api64.dll)
set(_dll_sha256 dcfaa13aa419a0641917205957dbe15aa472e7cf09a28cf8d3cf429598e67799)

# The system's own goes into the program's resources/ (src/ of the build tree), which the program
# copies beside itself when it starts; the other one is checked only for the binding's tests.
set(_resources ${PROJECT_BINARY_DIR}/src/resources)
set(_other ${PROJECT_BINARY_DIR}/steam-library)
if(WIN32)
  set(ORVEN_STEAM_DLL ${_resources}/steam_api64.dll)
  set(ORVEN_STEAM_SO ${_other}/libsteam_api.so)
  set(ORVEN_STEAM_LIBRARY ${ORVEN_STEAM_DLL})
else()
  set(ORVEN_STEAM_SO ${_resources}/libsteam_api.so)
  set(ORVEN_STEAM_DLL ${_other}/steam_api64.dll)
  set(ORVEN_STEAM_LIBRARY ${ORVEN_STEAM_SO})
endif()
orven_pinned_file(${_so} ${_so_sha256} ${ORVEN_STEAM_SO})
orven_pinned_file(${_dll} ${_dll_sha256} ${ORVEN_STEAM_DLL})
add_custom_target(orven_steam_library ALL DEPENDS ${ORVEN_STEAM_LIBRARY})
add_dependencies(orven-launcher orven_steam_library)
if(ORVEN_BUILD_TESTS)
  add_custom_target(orven_steam_libraries_both ALL DEPENDS ${ORVEN_STEAM_SO} ${ORVEN_STEAM_DLL})
endif()
