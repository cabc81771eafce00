# Server status beyond the unit suite: the shipped waits for real (label slow), a fuzz run of
# the A2S parsers, and the A2S stand-in checked against an independent client (gamedig).
if(WIN32)
  # The Winsock A2S client against the Python stand-in, kept running on 127.0.0.1 by a
  # fixture on the Linux side while the Windows test runs under wine.
  add_executable(test_server_status_windows ${CMAKE_CURRENT_SOURCE_DIR}/server_status/windows/a2s_winsock_test.cpp)
  target_link_libraries(test_server_status_windows PRIVATE orven_lib GTest::gtest_main)
  target_include_directories(test_server_status_windows PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(_a2s_dir ${PROJECT_BINARY_DIR}/a2s-stand-in)
  add_test(NAME windows_a2s_stand_in_start
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/server_status/windows/stand_in.sh start ${_a2s_dir}
            ${CMAKE_CURRENT_SOURCE_DIR}/peers/a2s/a2s_server.py
            ${CMAKE_CURRENT_SOURCE_DIR}/server_status/windows/a2s_scenario.json)
  add_test(NAME windows_a2s_stand_in_stop
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/server_status/windows/stand_in.sh stop ${_a2s_dir})
  add_test(NAME windows_a2s_over_winsock COMMAND test_server_status_windows)
  set_tests_properties(windows_a2s_stand_in_start PROPERTIES FIXTURES_SETUP a2s_stand_in TIMEOUT 30)
  set_tests_properties(windows_a2s_stand_in_stop PROPERTIES FIXTURES_CLEANUP a2s_stand_in TIMEOUT 30)
  set_tests_properties(windows_a2s_over_winsock PROPERTIES FIXTURES_REQUIRED a2s_stand_in TIMEOUT 120
    ENVIRONMENT "ORVEN_A2S_PORT_FILE=Z:${_a2s_dir}/port")
endif()
if(CMAKE_CROSSCOMPILING)
  return()  # the other stand-in checks run here only: python3 and node on Linux
endif()

set(_status_tests ${CMAKE_CURRENT_SOURCE_DIR}/server_status)

file(GLOB _slow_sources CONFIGURE_DEPENDS ${_status_tests}/slow/*.cpp)
add_executable(test_server_status_slow ${_slow_sources})
target_link_libraries(test_server_status_slow PRIVATE orven_lib GTest::gmock GTest::gtest_main)
target_include_directories(test_server_status_slow PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(test_server_status_slow PRIVATE
  ORVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
gtest_discover_tests(test_server_status_slow DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS slow)

add_executable(a2s_parsers_fuzz ${_status_tests}/fuzz/a2s_parsers_fuzz.cpp)
target_link_libraries(a2s_parsers_fuzz PRIVATE orven_server_status)
add_test(NAME a2s_parsers_fuzz COMMAND a2s_parsers_fuzz 60)
set_tests_properties(a2s_parsers_fuzz PROPERTIES LABELS slow TIMEOUT 300)

# gamedig from the committed lock file.
set(_a2s_peer ${CMAKE_CURRENT_SOURCE_DIR}/peers/a2s)
orven_npm_ci_fixture(a2s_peer_npm_ci ${_a2s_peer})
add_test(NAME a2s_peer_matches_gamedig COMMAND node --test ${_a2s_peer}/gamedig.test.mjs
  WORKING_DIRECTORY ${_a2s_peer})
set_tests_properties(a2s_peer_matches_gamedig PROPERTIES
  FIXTURES_REQUIRED a2s_peer_npm_ci TIMEOUT 300
  ENVIRONMENT "ORVEN_CLI=$<TARGET_FILE:orven-cli>;LSAN_OPTIONS=suppressions=${_status_tests}/lsan.supp")
