# The web-view library of the Windows window: build/libwebview.dll of the npm package pinned in
# package-lock.json beside this file (scripts/setup installs it), shipped beside the program
# with its licence once its bytes are the pinned ones.
set(ORVEN_WEBVIEW_SHA256 53232f6b51c58da5ff3edd6df9b678a2e54bcb5eb8cdeb6c1b8f1270171f57c3)
set(_package ${CMAKE_CURRENT_LIST_DIR}/node_modules/webview-bun)
if(NOT EXISTS ${_package}/build/libwebview.dll)
  message(FATAL_ERROR "${_package}/build/libwebview.dll is missing: run scripts/setup (npm ci)")
endif()
# The program's folder (src/ of the build tree).
set(ORVEN_WEBVIEW_DLL ${PROJECT_BINARY_DIR}/src/libwebview.dll)
set(ORVEN_WEBVIEW_LICENSE ${PROJECT_BINARY_DIR}/src/libwebview-LICENSE.txt)
add_custom_command(OUTPUT ${ORVEN_WEBVIEW_DLL} ${ORVEN_WEBVIEW_LICENSE}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${_package}/build/libwebview.dll
          -DSHA256=${ORVEN_WEBVIEW_SHA256} -DDEST=${ORVEN_WEBVIEW_DLL}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_and_copy.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${_package}/LICENSE ${ORVEN_WEBVIEW_LICENSE}
  DEPENDS ${_package}/build/libwebview.dll ${_package}/LICENSE
  COMMENT "Checking and placing libwebview.dll"
  VERBATIM)
add_custom_target(orven_webview ALL DEPENDS ${ORVEN_WEBVIEW_DLL} ${ORVEN_WEBVIEW_LICENSE})
add_dependencies(orven-launcher orven_webview)
