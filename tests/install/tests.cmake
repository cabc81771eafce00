# `cmake --install` of this build into a temporary prefix, and the installed program started from
# there on a virtual display of its own, with the shipped Steam library and no Steam client.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING
   AND ORVEN_PAGE_DIR MATCHES "/ui/dist$")
  orven_display_test(install_linux ${CMAKE_CURRENT_LIST_DIR}/install.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_BUILD_DIR=${PROJECT_BINARY_DIR};ORVEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEN_CMAKE=${CMAKE_COMMAND};ORVEN_STEAM_LIBRARY=${ORVEN_STEAM_LIBRARY};ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/install")
endif()
