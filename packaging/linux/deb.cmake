# The Debian package, orven-launcher_<version>-1_amd64.deb, made by CPack (`cpack -G DEB` in the
# build folder) from the same install rules as `cmake --install`, under /usr. What only the
# package holds (the record that the package manager owns the program, the copyright file, the
# Debian changelog and the lintian overrides) is put into CPack's staging folder by
# deb_staged.cmake, just before the package is made.
# A placeholder address for the project to fill in, like the service addresses of deploy.json.
set(ORVEN_DEB_MAINTAINER "ORVEN Project <launcher@orven.invalid>" CACHE STRING
    "The Debian package's maintainer (name and address)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orven-launcher)
set(CPACK_PACKAGE_VENDOR "ORVEN Project")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME orven-launcher)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVEN_DEB_MAINTAINER}")
# Valve's library is not free software: the package belongs with it.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Links and folders open through xdg-open; without it the launcher works on.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the ORVEN DayZ community server")
set(CPACK_PACKAGE_DESCRIPTION
"The launcher shows the ORVEN DayZ server live (online, players, ping,
in-game time), gets the server's Steam Workshop mods subscribed,
downloaded, checked and repaired, and starts DayZ on the server with those
mods and the player's nickname through the Steam client. It also shows
Discord presence and offers the project's shop. Its window is Russian.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_staged.cmake)

# What deb_staged.cmake puts in place, made here with the version.
set(ORVEN_DEB_STAGED ${PROJECT_BINARY_DIR}/deb-staged)
string(TIMESTAMP ORVEN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.Debian.in ${ORVEN_DEB_STAGED}/changelog.Debian @ONLY)
set(CPACK_ORVEN_STAGED ${ORVEN_DEB_STAGED})
set(CPACK_ORVEN_SOURCE ${CMAKE_CURRENT_LIST_DIR}/deb)

include(CPack)
