# The update facility's suite, against the loopback update endpoint and real minisign keys.
if(TARGET orven_shell_core AND (NOT WIN32 OR TARGET orven_updater))
  find_program(ORVEN_MINISIGN minisign REQUIRED)
  find_program(ORVEN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  orven_test_suite(test_updater ${CMAKE_CURRENT_LIST_DIR} orven_shell_core)
  target_compile_definitions(test_updater PRIVATE
    ORVEN_MINISIGN="${ORVEN_MINISIGN}" ORVEN_PYTHON="${ORVEN_SYSTEM_PYTHON}"
    ORVEN_UPDATE_PEER="${PROJECT_SOURCE_DIR}/tests/peers/update/update_server.py")
endif()
