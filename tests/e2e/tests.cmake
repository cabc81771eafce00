# The built launcher as a player uses it, against every stand-in, on a virtual display of its own.
# fake_steam comes from tests/workshop/tests.cmake, read after this file.
# Only with the real page inside: the fixture page has nothing a player could use.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING
   AND ORVEN_PAGE_DIR MATCHES "/ui/dist$")
  orven_display_test(e2e_player ${CMAKE_CURRENT_LIST_DIR}/player.test.mjs
    LABELS slow
    TIMEOUT 540
    # The game stand-in runs as DayZ_x64.exe, which every running-game check sees.
    RESOURCE_LOCK game_process
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_FAKE_STEAM=$<TARGET_FILE:fake_steam>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e")
  orven_display_test(e2e_motion ${CMAKE_CURRENT_LIST_DIR}/motion.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/e2e")
endif()

# The same program trusting an update key of this build tree, for the update scenario: the key is
# a build option, and installers can only be signed with a key whose secret half is at hand.
if(TEST e2e_player)
  find_program(ORVEN_MINISIGN_E2E minisign)
  find_program(ORVEN_BASE64 base64)
  set(_e2e_keys ${PROJECT_BINARY_DIR}/tests/e2e/keys)
  if(ORVEN_MINISIGN_E2E AND ORVEN_BASE64)
    if(NOT EXISTS ${_e2e_keys}/update.pub)
      file(MAKE_DIRECTORY ${_e2e_keys})
      execute_process(COMMAND ${ORVEN_MINISIGN_E2E} -G -W -f -p ${_e2e_keys}/update.pub -s ${_e2e_keys}/update.key
                      OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE _e2e_rc)
    endif()
    execute_process(COMMAND ${ORVEN_BASE64} -w0 ${_e2e_keys}/update.pub
                    OUTPUT_VARIABLE _e2e_pub OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_executable(orven-launcher-e2e-update ${PROJECT_SOURCE_DIR}/src/main.cpp ${PROJECT_SOURCE_DIR}/src/run.cpp
                   ${PROJECT_SOURCE_DIR}/src/shell/updater_facility.cpp)
    # updater_facility.cpp's own object stands in for the library's copy, with this key compiled in.
    target_compile_definitions(orven-launcher-e2e-update PRIVATE ORVEN_UPDATE_PUBKEY="${_e2e_pub}")
    target_link_libraries(orven-launcher-e2e-update PRIVATE orven_shell orven_lib)
    set_target_properties(orven-launcher-e2e-update PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e)
    # The release the update brings: a program that records that it ran, and with what.
    add_executable(orven-update-stand-in ${PROJECT_SOURCE_DIR}/tests/peers/update/program_stand_in.c)
    set_target_properties(orven-update-stand-in PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e)
    set_property(TEST e2e_player APPEND PROPERTY ENVIRONMENT
      "ORVEN_UPDATE_LAUNCHER=$<TARGET_FILE:orven-launcher-e2e-update>;ORVEN_UPDATE_SECRET_KEY=${_e2e_keys}/update.key;ORVEN_MINISIGN=${ORVEN_MINISIGN_E2E}"
      "ORVEN_UPDATE_STAND_IN=$<TARGET_FILE:orven-update-stand-in>")
  endif()
endif()
