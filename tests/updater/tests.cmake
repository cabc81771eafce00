# The update facility's suite, against the loopback update endpoint and real minisign keys.
# The suite starts its peers with POSIX calls; the Windows build has a suite of its own below.
if(TARGET orven_shell_core AND NOT WIN32)
  find_program(ORVEN_MINISIGN minisign REQUIRED)
  find_program(ORVEN_OPENSSL openssl REQUIRED)
  find_program(ORVEN_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  pkg_check_modules(SODIUM_FOR_TESTS REQUIRED IMPORTED_TARGET libsodium)
  # The package's privileged step with the test's key and package manager, and a new program
  # that answers its version.
  add_executable(orven-package-step-stand-in ${CMAKE_CURRENT_LIST_DIR}/stand_ins/package_step_stand_in.cpp)
  target_link_libraries(orven-package-step-stand-in PRIVATE orven_updater)
  add_executable(orven-program-stand-in ${PROJECT_SOURCE_DIR}/tests/peers/update/program_stand_in.c)
  orven_test_suite(test_updater ${CMAKE_CURRENT_LIST_DIR} orven_shell_core PkgConfig::SODIUM_FOR_TESTS)
  add_dependencies(test_updater orven-package-step-stand-in orven-program-stand-in)
  target_compile_definitions(test_updater PRIVATE
    ORVEN_PACKAGE_STEP_STAND_IN="$<TARGET_FILE:orven-package-step-stand-in>"
    ORVEN_PROGRAM_STAND_IN="$<TARGET_FILE:orven-program-stand-in>"
    ORVEN_MINISIGN="${ORVEN_MINISIGN}" ORVEN_PYTHON="${ORVEN_SYSTEM_PYTHON}"
    ORVEN_OPENSSL="${ORVEN_OPENSSL}"
    ORVEN_UPDATE_PEER="${PROJECT_SOURCE_DIR}/tests/peers/update/update_server.py")
endif()

if(WIN32)
  # Under wine: the updater against the update stand-in, which a fixture on the Linux side keeps
  # running on 127.0.0.1 beside real minisign signatures of the installer stand-in (by the build
  # tree's update key and by a foreign one). The window's suite uses the same fixture.
  add_executable(orven-installer-stand-in ${CMAKE_CURRENT_LIST_DIR}/windows/installer_stand_in.cpp)
  target_link_libraries(orven-installer-stand-in PRIVATE nlohmann_json::nlohmann_json shell32)
  add_executable(test_updater_windows ${CMAKE_CURRENT_LIST_DIR}/windows/updater_wine_test.cpp)
  target_link_libraries(test_updater_windows PRIVATE orven_updater GTest::gtest_main)
  target_include_directories(test_updater_windows PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_dependencies(test_updater_windows orven-installer-stand-in)
  add_test(NAME windows_update_stand_in_start
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/stand_in.sh start ${ORVEN_UPDATE_STAND_IN_DIR}
            ${PROJECT_SOURCE_DIR}/tests/peers/update/update_server.py
            $<TARGET_FILE:orven-installer-stand-in> ${ORVEN_TEST_UPDATE_KEY} ${ORVEN_VERSION})
  add_test(NAME windows_update_stand_in_stop
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/windows/stand_in.sh stop ${ORVEN_UPDATE_STAND_IN_DIR})
  add_test(NAME windows_updater_over_winhttp COMMAND test_updater_windows)
  set_tests_properties(windows_update_stand_in_start PROPERTIES FIXTURES_SETUP update_stand_in TIMEOUT 60)
  set_tests_properties(windows_update_stand_in_stop PROPERTIES FIXTURES_CLEANUP update_stand_in TIMEOUT 30)
  set_tests_properties(windows_updater_over_winhttp PROPERTIES FIXTURES_REQUIRED update_stand_in TIMEOUT 180
    ENVIRONMENT "ORVEN_UPDATE_WINE_DIR=Z:${ORVEN_UPDATE_STAND_IN_DIR}")
endif()
