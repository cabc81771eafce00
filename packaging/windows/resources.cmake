# The program file's Windows resources and the installer-kind marker, in both programs.
enable_language(RC)
foreach(_program orven-launcher orven-cli)
  target_sources(${_program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/orven.rc
                                     ${CMAKE_CURRENT_LIST_DIR}/installer_kind.cpp)
endforeach()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/orven.rc TARGET_DIRECTORY orven-launcher orven-cli
  PROPERTIES OBJECT_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/icons/icon.ico;${CMAKE_CURRENT_LIST_DIR}/orven.manifest")

if(ORVEN_BUILD_TESTS)
  add_test(NAME windows_program_resources
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/check_resources.sh
            $<TARGET_FILE:orven-launcher> $<TARGET_FILE:orven-cli>)
  set_tests_properties(windows_program_resources PROPERTIES TIMEOUT 60)
endif()
