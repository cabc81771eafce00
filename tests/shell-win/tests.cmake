# The Windows window's parts: the asset listener's suite (natively and under wine), and under
# wine the real program against a stand-in web-view library, the pinned real library, and the
# installer.
if(TARGET orven_shell_core)
  orven_test_suite(test_shell_win ${CMAKE_CURRENT_LIST_DIR} orven_shell_core)
endif()

if(WIN32 AND TARGET orven_shell)
  # A web-view library of our own with the same exports: a real Win32 window and a scripted
  # page that journals what the program answers.
  add_library(orven_webview_stand_in SHARED ${CMAKE_CURRENT_LIST_DIR}/stand_in/stand_in.cpp)
  set_target_properties(orven_webview_stand_in PROPERTIES OUTPUT_NAME webview PREFIX lib
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stand_in)
  target_include_directories(orven_webview_stand_in PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orven_webview_stand_in PRIVATE nlohmann_json::nlohmann_json user32 ole32 gdi32)
  target_link_options(orven_webview_stand_in PRIVATE -static -static-libgcc -static-libstdc++)

  # A web-view library whose own dependency is missing beside it.
  add_library(orven_missing_dependency SHARED ${CMAKE_CURRENT_LIST_DIR}/stand_in/missing_dependency.cpp)
  target_compile_definitions(orven_missing_dependency PRIVATE ORVEN_DEPENDENCY)
  # Away from the folders the program searches (the test's current folder among them).
  set_target_properties(orven_missing_dependency PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dependency
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dependency)
  add_library(orven_webview_lacking SHARED ${CMAKE_CURRENT_LIST_DIR}/stand_in/missing_dependency.cpp)
  target_link_libraries(orven_webview_lacking PRIVATE orven_missing_dependency)
  set_target_properties(orven_webview_lacking PROPERTIES OUTPUT_NAME webview PREFIX lib
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lacking ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/lacking)
  foreach(_dll orven_missing_dependency orven_webview_lacking)
    target_link_options(${_dll} PRIVATE -static-libgcc -static-libstdc++)
  endforeach()

  # For the update's road: the program trusting the build tree's update key, against the update
  # stand-in of tests/updater/tests.cmake.
  orven_program_trusting_test_key(orven-launcher-update-test ${CMAKE_CURRENT_BINARY_DIR}/update-program)

  orven_display_test(shell_win_window ${CMAKE_CURRENT_LIST_DIR}/window.test.mjs TIMEOUT 400 ENVIRONMENT
    "ORVEN_PROGRAM_DIR=$<TARGET_FILE_DIR:orven-launcher>;ORVEN_STAND_IN=$<TARGET_FILE:orven_webview_stand_in>;ORVEN_LACKING=$<TARGET_FILE:orven_webview_lacking>;ORVEN_PAGE_DIR=${ORVEN_PAGE_DIR};ORVEN_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/work;ORVEN_UPDATE_PROGRAM=$<TARGET_FILE:orven-launcher-update-test>;ORVEN_UPDATE_DIR=${ORVEN_UPDATE_STAND_IN_DIR}")
  if(TEST shell_win_window)
    set_tests_properties(shell_win_window PROPERTIES FIXTURES_REQUIRED update_stand_in)
  endif()
  add_executable(orven-sleeper ${CMAKE_CURRENT_LIST_DIR}/stand_in/sleeper.cpp)
  target_link_options(orven-sleeper PRIVATE -municode -static-libgcc -static-libstdc++)
  find_program(ORVEN_XVFB_RUN xvfb-run)
  if(ORVEN_XVFB_RUN)
    add_test(NAME shell_win_installer
      COMMAND ${ORVEN_XVFB_RUN} -a sh ${CMAKE_CURRENT_LIST_DIR}/installer_test.sh ${ORVEN_SETUP}
              ${ORVEN_MAKENSIS} ${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi
              ${PROJECT_SOURCE_DIR}/packaging/windows/icons/icon.ico $<TARGET_FILE:orven-installer-stand-in>
              $<TARGET_FILE:orven-sleeper>)
    set_tests_properties(shell_win_installer PROPERTIES TIMEOUT 300)
  endif()
endif()

# The same parser under libFuzzer, for a bounded run: clang and its fuzzer runtime (setup
# installs clang and libclang-rt-14-dev).
if(NOT WIN32)
  find_program(ORVEN_CLANGXX NAMES clang++ clang++-14 clang++-15 clang++-16 REQUIRED)
  execute_process(COMMAND ${ORVEN_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE _fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT EXISTS "${_fuzzer_runtime}")
    file(GLOB _fuzzer_runtime /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a)
  endif()
  if(NOT _fuzzer_runtime)
    message(FATAL_ERROR "${ORVEN_CLANGXX} has no libFuzzer runtime (libclang-rt-14-dev): run scripts/setup")
  endif()
  set(_fuzzer ${CMAKE_CURRENT_BINARY_DIR}/request_fuzzer)
  add_custom_command(OUTPUT ${_fuzzer}
    COMMAND ${ORVEN_CLANGXX} -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined
            -I${PROJECT_SOURCE_DIR}/src -o ${_fuzzer}
            ${CMAKE_CURRENT_LIST_DIR}/fuzz/request_fuzzer.cpp
            ${PROJECT_SOURCE_DIR}/src/shell/asset_server.cpp ${PROJECT_SOURCE_DIR}/src/shell/assets.cpp
            ${PROJECT_SOURCE_DIR}/src/platform/tcp.cpp ${PROJECT_SOURCE_DIR}/src/platform/linux/socket.cpp
            -lbrotlidec
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fuzz/request_fuzzer.cpp ${PROJECT_SOURCE_DIR}/src/shell/asset_server.cpp
            ${PROJECT_SOURCE_DIR}/src/shell/asset_server.hpp ${PROJECT_SOURCE_DIR}/src/shell/assets.cpp
    COMMENT "Building the request parser's fuzzer with clang"
    VERBATIM)
  add_custom_target(orven_request_fuzzer ALL DEPENDS ${_fuzzer})
  # New inputs go to the build tree's folder (the first); the seeds stay as they are.
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
  add_test(NAME shell_win_request_fuzz
    COMMAND ${_fuzzer} -runs=300000 -max_len=9000 -seed=1
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus)
  set_tests_properties(shell_win_request_fuzz PROPERTIES TIMEOUT 300)
endif()
