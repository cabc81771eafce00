# `cmake --install <build> --prefix <prefix>` on Linux: the program, the Steam library and its
# resources/ in lib/orven-launcher/ (the program finds resources/ beside its own resolved path), a
# command in bin/, the desktop entry and the icons of the hicolor theme.
set(_orven_home lib/orven-launcher)
install(TARGETS orven-launcher RUNTIME DESTINATION ${_orven_home})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${_orven_home}/resources)
# The Steam library (packaging/steam) in resources/ and, with the application-id file, already
# beside the program: the program would place both there at start, which an install folder the
# player cannot write to refuses.
install(FILES ${ORVEN_STEAM_LIBRARY} DESTINATION ${_orven_home}/resources)
install(FILES ${ORVEN_STEAM_LIBRARY} ${PROJECT_SOURCE_DIR}/resources/steam_appid.txt
        DESTINATION ${_orven_home})

file(GLOB _orven_icons ${PROJECT_SOURCE_DIR}/packaging/linux/icons/*.png)
foreach(_icon IN LISTS _orven_icons)
  get_filename_component(_size ${_icon} NAME_WE)
  install(FILES ${_icon} DESTINATION share/icons/hicolor/${_size}/apps RENAME orven-launcher.png)
endforeach()

# The link and the entry are made at install time: both name the prefix given to --install.
install(CODE "set(_orven_entry_template \"${PROJECT_SOURCE_DIR}/packaging/linux/orven-launcher.desktop.in\")")
install(CODE [[
  set(_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  message(STATUS "Installing: ${_root}/bin/orven-launcher")
  file(MAKE_DIRECTORY "${_root}/bin")
  file(CREATE_LINK ../lib/orven-launcher/orven-launcher "${_root}/bin/orven-launcher" SYMBOLIC)

  # Exec takes the program's full path, quoted, so that a bin/ outside PATH still works;
  # inside the quotes \ " ` $ are escaped, then every backslash once more for the entry's text.
  string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" _exec "${CMAKE_INSTALL_PREFIX}/bin/orven-launcher")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  set(ORVEN_DESKTOP_EXEC "\"${_exec}\"")
  set(_entry "${_root}/share/applications/orven-launcher.desktop")
  message(STATUS "Installing: ${_entry}")
  configure_file("${_orven_entry_template}" "${_entry}" @ONLY)
]])
