# Run by CPack once the install rules have filled its staging folder: the files only the
# Debian package holds.
set(_root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(_doc "${_root}/share/doc/orven-launcher")

# The package manager owns this copy: the updater takes the package's road.
file(WRITE "${_root}/lib/orven-launcher/install-kind" "deb\n")

file(MAKE_DIRECTORY "${_doc}" "${_root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_ORVEN_SOURCE}/copyright" "${_doc}/copyright")
file(COPY_FILE "${CPACK_ORVEN_SOURCE}/lintian-overrides" "${_root}/share/lintian/overrides/orven-launcher")
file(COPY_FILE "${CPACK_ORVEN_STAGED}/changelog.Debian" "${_doc}/changelog.Debian")
# gzip -n: no name or time in the header, so the same release makes the same bytes.
execute_process(COMMAND gzip -9nf "${_doc}/changelog.Debian" RESULT_VARIABLE _gzip)
if(NOT _gzip EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${_doc}/changelog.Debian")
endif()
