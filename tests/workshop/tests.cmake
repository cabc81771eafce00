# The Steam client stand-in: a shared library named like the real one, loaded by the launcher's
# own loader in the workshop tests and placed beside the built programs by end-to-end tests.
add_library(fake_steam SHARED ${CMAKE_CURRENT_SOURCE_DIR}/peers/steam/fake_steam.cpp)
target_link_libraries(fake_steam PRIVATE nlohmann_json::nlohmann_json)
set_target_properties(fake_steam PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/peers/steam
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/peers/steam)
if(WIN32)
  # Self-contained like the programs: no mingw runtime DLLs beside it under wine.
  set_target_properties(fake_steam PROPERTIES OUTPUT_NAME steam_api64 PREFIX "" SUFFIX .dll)
  target_link_options(fake_steam PRIVATE -static -static-libgcc -static-libstdc++)
else()
  set_target_properties(fake_steam PROPERTIES OUTPUT_NAME steam_api PREFIX lib SUFFIX .so)
endif()

if(TARGET test_workshop)
  add_dependencies(test_workshop fake_steam orven-cli orven_steam_libraries_both)
  # STEAM_LIBRARY: the shipped one of this system; the binding is checked against both files.
  target_compile_definitions(test_workshop PRIVATE
    FAKE_STEAM_LIBRARY="$<TARGET_FILE:fake_steam>"
    ORVEN_CLI="$<TARGET_FILE:orven-cli>"
    STEAM_LIBRARY="${ORVEN_STEAM_LIBRARY}"
    STEAM_SO_FILE="${ORVEN_STEAM_SO}" STEAM_DLL_FILE="${ORVEN_STEAM_DLL}")
endif()

if(NOT WIN32)
  # The launcher loads the Steam library at run time; it must not be among its needed libraries.
  # The check itself refuses what is no program, and a library without the window's.
  set(_needed ${CMAKE_CURRENT_LIST_DIR}/needed_libraries.sh)
  add_test(NAME launcher_needs_no_steam_library COMMAND sh ${_needed} $<TARGET_FILE:orven-launcher>)
  add_test(NAME needed_libraries_check_refuses_a_text_file COMMAND sh ${_needed} ${_needed})
  add_test(NAME needed_libraries_check_refuses_the_steam_stand_in
    COMMAND sh ${_needed} $<TARGET_FILE:fake_steam>)
  set_tests_properties(needed_libraries_check_refuses_a_text_file
    needed_libraries_check_refuses_the_steam_stand_in PROPERTIES WILL_FAIL TRUE)
endif()
