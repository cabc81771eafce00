# The web-view library of the Windows window: build/libwebview.dll of the npm package pinned in
# package-lock.json beside this file (scripts/setup installs it), shipped beside the program
# with its licence once its bytes are the pinned ones.
set(ORVEN_WEBVIEW_SHA256 53232f6b51c58da5ff3edd6df9b678a2e54bcb5eb8cdeb6c1b8f1270171f57c3)
set(_package ${CMAKE_CURRENT_LIST_DIR}/node_modules/webview-bun)
# The program's folder (src/ of the build tree).
set(ORVEN_WEBVIEW_DLL ${PROJECT_BINARY_DIR}/src/libwebview.dll)
set(ORVEN_WEBVIEW_LICENSE ${PROJECT_BINARY_DIR}/src/libwebview-LICENSE.txt)
orven_pinned_file(${_package}/build/libwebview.dll ${ORVEN_WEBVIEW_SHA256} ${ORVEN_WEBVIEW_DLL})
add_custom_command(OUTPUT ${ORVEN_WEBVIEW_LICENSE}
  COMMAND ${CMAKE_COMMAND} -E copy ${_package}/LICENSE ${ORVEN_WEBVIEW_LICENSE}
  DEPENDS ${_package}/LICENSE
  VERBATIM)
add_custom_target(orven_webview ALL DEPENDS ${ORVEN_WEBVIEW_DLL} ${ORVEN_WEBVIEW_LICENSE})
add_dependencies(orven-launcher orven_webview)
