# Server status beyond the unit suite: the shipped waits for real (label slow), a fuzz run of
# the A2S parsers, and the A2S stand-in checked against an independent client (gamedig).
if(CMAKE_CROSSCOMPILING)
  return()  # the stand-ins run here only: python3 and node on Linux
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

# gamedig from the committed lock file; --ignore-scripts: nothing may download a binary.
set(_a2s_peer ${CMAKE_CURRENT_SOURCE_DIR}/peers/a2s)
add_test(NAME a2s_peer_npm_ci
  COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --ignore-scripts"
  WORKING_DIRECTORY ${_a2s_peer})
set_tests_properties(a2s_peer_npm_ci PROPERTIES FIXTURES_SETUP a2s_peer_npm TIMEOUT 300)
add_test(NAME a2s_peer_matches_gamedig COMMAND node --test ${_a2s_peer}/gamedig.test.mjs
  WORKING_DIRECTORY ${_a2s_peer})
set_tests_properties(a2s_peer_matches_gamedig PROPERTIES
  FIXTURES_REQUIRED a2s_peer_npm TIMEOUT 300
  ENVIRONMENT "ORVEN_CLI=$<TARGET_FILE:orven-cli>;LSAN_OPTIONS=suppressions=${_status_tests}/lsan.supp")
