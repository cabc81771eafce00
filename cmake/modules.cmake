# One static library a module folder; every .cpp in the folder belongs to it, so adding a
# file needs no edit here. Platform folders pick their OS half.
function(orven_module name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(WIN32)
    file(GLOB _os CONFIGURE_DEPENDS ${dir}/windows/*.cpp)
  else()
    file(GLOB _os CONFIGURE_DEPENDS ${dir}/linux/*.cpp)
  endif()
  add_library(${name} STATIC ${_sources} ${_os})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# A GoogleTest suite from every .cpp in a tests folder; ${name}_PROPERTIES adds ctest properties.
function(orven_test_suite name dir)
  file(GLOB _sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _sources)
    return()
  endif()
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORVEN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # Listing the tests under wine at build time is slow and needs a running wineserver.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES TIMEOUT 300 ${${name}_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${${name}_PROPERTIES})
  endif()
endfunction()
