# `cmake --install` of this build into a temporary prefix, and the installed program started from
# there on a virtual display of its own, with the shipped Steam library and no Steam client.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING
   AND ORVEN_PAGE_DIR MATCHES "/ui/dist$")
  orven_display_test(install_linux ${CMAKE_CURRENT_LIST_DIR}/install.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_BUILD_DIR=${PROJECT_BINARY_DIR};ORVEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEN_CMAKE=${CMAKE_COMMAND};ORVEN_STEAM_LIBRARY=${ORVEN_STEAM_LIBRARY};ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/install")
endif()

# The release's round trip: scripts/release for 1.0.3 and 1.0.4 (its own build folders, kept in
# the build tree, so a second run rebuilds little), lintian, the package installed with apt-get,
# used and updated, then purged. It installs a package system-wide: root only (skipped
# otherwise), and nothing else that installs or looks for one runs beside it. Its builds take
# half the cores, and ctest counts them as taken, so the suites beside it keep a share of the
# machine (their waits are bounded in real time). The player's window never runs beside them
# (release_builds): its first start must be seen within the loading screen's three seconds.
cmake_host_system_information(RESULT _orven_cores QUERY NUMBER_OF_LOGICAL_CORES)
math(EXPR _orven_round_trip_jobs "(${_orven_cores} + 1) / 2")
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING
   AND ORVEN_PAGE_DIR MATCHES "/ui/dist$")
  orven_display_test(package_round_trip ${CMAKE_CURRENT_LIST_DIR}/package.test.mjs
    LABELS slow
    TIMEOUT 3600
    RESOURCE_LOCK "system_package;release_builds"
    PROCESSORS ${_orven_round_trip_jobs}
    ENVIRONMENT "ORVEN_JOBS=${_orven_round_trip_jobs};ORVEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEN_ROUND_TRIP_DIR=${PROJECT_BINARY_DIR}/round-trip;ORVEN_CMAKE=${CMAKE_COMMAND};ORVEN_STEAM_LIBRARY=${ORVEN_STEAM_LIBRARY};ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/package")
endif()

# scripts/release's refusals (each before it builds or writes anything, from throw-away
# checkouts) and the Windows signer with a throw-away certificate and a loopback RFC 3161
# time-stamp server: no build of the launcher needed.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_program(ORVEN_NODE node REQUIRED)
  find_program(ORVEN_OSSLSIGNCODE osslsigncode REQUIRED)
  find_program(ORVEN_MINGW_CC x86_64-w64-mingw32-gcc-posix REQUIRED)
  add_test(NAME release_refusals COMMAND ${ORVEN_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/release.test.mjs)
  add_test(NAME release_windows_signing COMMAND ${ORVEN_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/sign_windows.test.mjs)
  set_tests_properties(release_refusals release_windows_signing PROPERTIES TIMEOUT 300
    ENVIRONMENT "ORVEN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORVEN_MINGW_CC=${ORVEN_MINGW_CC}")
endif()
