# `cmake --install <build> --prefix <prefix>` on Linux: the program, the Steam library and its
# resources/ in lib/orven-launcher/ (the program finds resources/ beside its own resolved path), a
# command in bin/, the desktop entry and the icons of the hicolor theme.
set(_orven_home lib/orven-launcher)
install(TARGETS orven-launcher RUNTIME DESTINATION ${_orven_home})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${_orven_home}/resources)
# The Steam library (packaging/steam) in resources/ and, with the application-id file, already
# beside the program: the program would place both there at start, which an install folder the
# player cannot write to refuses.
# The library beside the program is a link to that one: one copy, and a private library outside
# the system's library folders.
install(FILES ${ORVEN_STEAM_LIBRARY} DESTINATION ${_orven_home}/resources)
install(FILES ${PROJECT_SOURCE_DIR}/resources/steam_appid.txt DESTINATION ${_orven_home})
# How this copy was installed, for the updater: a folder of the player's own. The Debian package
# says otherwise (packaging/linux/deb.cmake).
file(WRITE ${PROJECT_BINARY_DIR}/generated/install-kind "user\n")
install(FILES ${PROJECT_BINARY_DIR}/generated/install-kind DESTINATION ${_orven_home})

# The Debian package's privileged step and the polkit action pkexec asks for it with. The step's
# path is fixed in the program (src/updater/package_helper.hpp): only the package's own, under
# /usr, is ever run; a per-user copy takes the program's road and never calls it.
install(TARGETS orven-install-update RUNTIME DESTINATION libexec/orven-launcher)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/com.orven.launcher.update.policy
        DESTINATION share/polkit-1/actions)

# The manual page, gzip'd without a name or time in its header; the AppStream metainfo.
find_program(ORVEN_GZIP gzip REQUIRED)
set(_man ${PROJECT_BINARY_DIR}/generated/orven-launcher.6.gz)
add_custom_command(OUTPUT ${_man}
  COMMAND ${ORVEN_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/linux/orven-launcher.6 > ${_man}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/linux/orven-launcher.6 VERBATIM)
add_custom_target(orven_manual ALL DEPENDS ${_man})
install(FILES ${_man} DESTINATION share/man/man6)
string(TIMESTAMP ORVEN_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/com.orven.launcher.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/generated/com.orven.launcher.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/com.orven.launcher.metainfo.xml DESTINATION share/metainfo)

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
  message(STATUS "Installing: ${_root}/lib/orven-launcher/libsteam_api.so")
  file(CREATE_LINK resources/libsteam_api.so "${_root}/lib/orven-launcher/libsteam_api.so" SYMBOLIC)

  # Exec takes the program's full path, quoted, so that a bin/ outside PATH still works;
  # inside the quotes \ " ` $ are escaped, then every backslash once more for the entry's text.
  string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" _exec "${CMAKE_INSTALL_PREFIX}/bin/orven-launcher")
  string(REPLACE "\\" "\\\\" _exec "${_exec}")
  set(ORVEN_DESKTOP_EXEC "\"${_exec}\"")
  set(_entry "${_root}/share/applications/orven-launcher.desktop")
  message(STATUS "Installing: ${_entry}")
  configure_file("${_orven_entry_template}" "${_entry}" @ONLY)
]])

include(${PROJECT_SOURCE_DIR}/packaging/linux/deb.cmake)
