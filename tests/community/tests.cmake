# Cases that wait out real time-outs of seconds: their own suite, labelled slow.
file(GLOB _community_slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/slow/*.cpp)
if(_community_slow AND NOT WIN32)
  add_executable(test_community_slow ${_community_slow})
  target_include_directories(test_community_slow PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_community_slow PRIVATE orven_lib GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_community_slow PRIVATE
    ORVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_community_slow DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS slow)
endif()

# The Discord stand-in checked against an independent client (from tests/peers/discord's lock).
if(NOT WIN32)
  find_program(ORVEN_NODE node REQUIRED)
  orven_npm_ci_fixture(discord_peer_npm_ci ${PROJECT_SOURCE_DIR}/tests/peers/discord)
  add_test(NAME discord_peer_check
           COMMAND ${ORVEN_NODE} --test ${PROJECT_SOURCE_DIR}/tests/peers/discord/peer_check.test.mjs)
  set_tests_properties(discord_peer_check PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED discord_peer_npm_ci)
endif()
