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
            $<TARGET_FILE:orven-launcher> GUI $<TARGET_FILE:orven-cli> CUI)
  set_tests_properties(windows_program_resources PROPERTIES TIMEOUT 60)
endif()

# A release signs both programs, the uninstaller and the installer: ORVEN_WINDOWS_SIGN names a
# program that signs the file it is given in place (scripts/release gives scripts/sign-windows).
set(ORVEN_WINDOWS_SIGN "" CACHE FILEPATH "A program that signs the Windows program file it is given")
set(_nsis_sign)
set(_signed)
if(ORVEN_WINDOWS_SIGN)
  # In place, once each time they are linked (the stamp is newer than a signed program).
  set(_signed ${PROJECT_BINARY_DIR}/programs-signed.stamp)
  add_custom_command(OUTPUT ${_signed}
    COMMAND ${ORVEN_WINDOWS_SIGN} $<TARGET_FILE:orven-launcher>
    COMMAND ${ORVEN_WINDOWS_SIGN} $<TARGET_FILE:orven-cli>
    COMMAND ${CMAKE_COMMAND} -E touch ${_signed}
    DEPENDS orven-launcher orven-cli
    COMMENT "Signing orven-launcher.exe and orven-cli.exe"
    VERBATIM)
  set(_nsis_sign -DSIGN=${ORVEN_WINDOWS_SIGN})
endif()

# The web-view library beside the program, and the player's installer around both.
include(${CMAKE_CURRENT_LIST_DIR}/webview/webview.cmake)
find_program(ORVEN_MAKENSIS makensis REQUIRED)
set(ORVEN_SETUP ${PROJECT_BINARY_DIR}/ORVEN-Launcher-setup.exe)
add_custom_command(OUTPUT ${ORVEN_SETUP}
  COMMAND ${ORVEN_MAKENSIS} -V2 -DPROGRAM_DIR=$<TARGET_FILE_DIR:orven-launcher>
          -DICON=${CMAKE_CURRENT_LIST_DIR}/icons/icon.ico -DOUTFILE=${ORVEN_SETUP}
          -DVERSION=${PROJECT_VERSION} ${_nsis_sign}
          ${CMAKE_CURRENT_LIST_DIR}/installer.nsi
  DEPENDS orven-launcher orven_webview ${CMAKE_CURRENT_LIST_DIR}/installer.nsi ${_signed}
  COMMENT "Building ORVEN-Launcher-setup.exe"
  VERBATIM)
add_custom_target(orven_installer ALL DEPENDS ${ORVEN_SETUP})
