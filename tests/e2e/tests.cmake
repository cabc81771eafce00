# The built launcher as a player uses it, against every stand-in, on a virtual display of its own.
# fake_steam comes from tests/workshop/tests.cmake, read after this file.
# Only with the real page inside: the fixture page has nothing a player could use.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING
   AND ORVEN_PAGE_DIR MATCHES "/ui/dist$")
  # The system's own, with GTK's bindings: it photographs the whole screen.
  find_program(ORVEN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  orven_display_test(e2e_player ${CMAKE_CURRENT_LIST_DIR}/player.test.mjs
    LABELS slow
    TIMEOUT 1200
    # The game stand-in runs as DayZ_x64.exe, which every running-game check sees; the release
    # builds of the round trip would starve the first start's three seconds.
    RESOURCE_LOCK "game_process;release_builds"
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_FAKE_STEAM=$<TARGET_FILE:fake_steam>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e;ORVEN_PYTHON=${ORVEN_SYSTEM_PYTHON}")
  orven_display_test(e2e_startup ${CMAKE_CURRENT_LIST_DIR}/startup.test.mjs
    TIMEOUT 180
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_FAKE_STEAM=$<TARGET_FILE:fake_steam>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e")
  orven_display_test(e2e_motion ${CMAKE_CURRENT_LIST_DIR}/motion.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e")
  orven_display_test(e2e_keyboard ${CMAKE_CURRENT_LIST_DIR}/keyboard.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e")
endif()

# The same program trusting the build tree's update key, for the update scenario.
if(TEST e2e_player)
  orven_program_trusting_test_key(orven-launcher-e2e-update ${PROJECT_BINARY_DIR}/tests/e2e)
  # The release the update brings: a program that records that it ran, and with what.
  add_executable(orven-update-stand-in ${PROJECT_SOURCE_DIR}/tests/peers/update/program_stand_in.c)
  set_target_properties(orven-update-stand-in PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e)
  set_property(TEST e2e_player APPEND PROPERTY ENVIRONMENT
    "ORVEN_UPDATE_LAUNCHER=$<TARGET_FILE:orven-launcher-e2e-update>;ORVEN_UPDATE_SECRET_KEY=${ORVEN_TEST_UPDATE_KEY}.key;ORVEN_MINISIGN=${ORVEN_MINISIGN_FOR_KEY}"
    "ORVEN_UPDATE_STAND_IN=$<TARGET_FILE:orven-update-stand-in>")
endif()
