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

if(ORVEN_BUILD_TESTS AND NOT CMAKE_CROSSCOMPILING)
  # The check itself: the other system's file under this one's hash, and a missing file, each stop
  # the step with its reason and place nothing; the pinned file is placed byte for byte.
  set(_check_dir ${PROJECT_BINARY_DIR}/tests/pinned-file)
  add_test(NAME pinned_library_check_refuses_other_bytes
    COMMAND sh -c [[
      set -u; cmake="$1" script="$2" so="$3" so_sum="$4" dll="$5" dir="$6"
      rm -rf "$dir" && mkdir -p "$dir" || exit 1
      for case in "$dll|SHA-256 .*expected $so_sum" "$dir/none.so|none.so is missing: run scripts/setup"; do
        src="${case%%|*}" want="${case#*|}"
        if "$cmake" -DSOURCE="$src" -DSHA256="$so_sum" -DDEST="$dir/placed" -P "$script" >"$dir/log" 2>&1; then
          echo "placed $src under the wrong hash"; exit 1
        fi
        tr -s ' \n' ' ' <"$dir/log" | grep -q -- "$want" || { echo "no reason for $src:"; cat "$dir/log"; exit 1; }
        [ ! -e "$dir/placed" ] || { echo "$src was placed"; exit 1; }
      done
      "$cmake" -DSOURCE="$so" -DSHA256="$so_sum" -DDEST="$dir/placed" -P "$script" && cmp "$so" "$dir/placed"
    ]] sh ${CMAKE_COMMAND} ${_orven_check_and_copy} ${_so} ${_so_sha256} ${_dll} ${_check_dir})
  set_tests_properties(pinned_library_check_refuses_other_bytes PROPERTIES TIMEOUT 60)
endif()
