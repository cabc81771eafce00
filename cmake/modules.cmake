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
    # Each wine start costs seconds on a busy machine: under wine a suite is one ctest entry.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 ${${name}_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${${name}_PROPERTIES})
  endif()
endfunction()

# A node:test suite on a virtual display of its own (the real window, or wine's), with its
# TIMEOUT, ENVIRONMENT and optional LABELS, RESOURCE_LOCK and PROCESSORS (setup installs xvfb-run
# and node).
function(orven_display_test name script)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT;ENVIRONMENT;LABELS;RESOURCE_LOCK;PROCESSORS" "")
  find_program(ORVEN_XVFB_RUN xvfb-run REQUIRED)
  find_program(ORVEN_NODE node REQUIRED)
  add_test(NAME ${name}
    COMMAND ${ORVEN_XVFB_RUN} -a -s "-screen 0 1920x1080x24" ${ORVEN_NODE} --test ${script})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} ENVIRONMENT "${arg_ENVIRONMENT}")
  foreach(_property LABELS RESOURCE_LOCK PROCESSORS)
    if(DEFINED arg_${_property})
      set_tests_properties(${name} PROPERTIES ${_property} "${arg_${_property}}")
    endif()
  endforeach()
endfunction()

# Every test runs in a scratch home of the build tree, so that nothing a test starts reaches the
# user's own files: HOME and the XDG folders (the runtime folder too, where the desktop's Discord
# listens) point there (APPDATA too, but under wine, whose
# Windows side keeps its own). The suites give each test its own settings folder besides.
set(ORVEN_TEST_HOME ${PROJECT_BINARY_DIR}/test-home)
set(ORVEN_TEST_HOME_ENV
  HOME=${ORVEN_TEST_HOME}
  XDG_CONFIG_HOME=${ORVEN_TEST_HOME}/.config
  XDG_DATA_HOME=${ORVEN_TEST_HOME}/.local/share
  XDG_CACHE_HOME=${ORVEN_TEST_HOME}/.cache
  XDG_STATE_HOME=${ORVEN_TEST_HOME}/.local/state
  XDG_RUNTIME_DIR=${ORVEN_TEST_HOME}/run)
if(NOT CMAKE_CROSSCOMPILING)
  list(APPEND ORVEN_TEST_HOME_ENV APPDATA=${ORVEN_TEST_HOME}/AppData/Roaming)
endif()
foreach(_dir .config .local/share .cache .local/state run)
  file(MAKE_DIRECTORY ${ORVEN_TEST_HOME}/${_dir})
endforeach()
# As the system makes it: the user's alone.
file(CHMOD ${ORVEN_TEST_HOME}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Every test of the current folder known when the project is configured gets the scratch home.
function(orven_scratch_home_for_registered_tests)
  get_property(_tests DIRECTORY PROPERTY TESTS)
  set(_modifications "")
  foreach(_entry IN LISTS ORVEN_TEST_HOME_ENV)
    string(REPLACE "=" "=set:" _entry "${_entry}")
    list(APPEND _modifications "${_entry}")
  endforeach()
  foreach(_test IN LISTS _tests)
    set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION ${_modifications})
  endforeach()
endfunction()

# For a folder that registers tests: those registered when configuring get the scratch home at
# the end of the folder, and tests found in an executable at test time (gtest_discover_tests)
# run, and are listed, through the target's emulator, natively `cmake -E env` with the scratch
# home. A macro, so that the emulator is set in the folder before its executables are made.
macro(orven_tests_in_scratch_home)
  if(NOT CMAKE_CROSSCOMPILING)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env ${ORVEN_TEST_HOME_ENV})
  endif()
  cmake_language(DEFER CALL orven_scratch_home_for_registered_tests)
endmacro()
# The top folder registers the page's and the packaging's tests.
cmake_language(DEFER CALL orven_scratch_home_for_registered_tests)

# A ctest fixture of the same name that installs a test peer's npm packages from its committed
# lock file when setup has not (--ignore-scripts: nothing may download a binary).
function(orven_npm_ci_fixture name dir)
  add_test(NAME ${name}
    COMMAND sh -c "[ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund --ignore-scripts"
    WORKING_DIRECTORY ${dir})
  set_tests_properties(${name} PROPERTIES FIXTURES_SETUP ${name} TIMEOUT 300)
endfunction()
