# cmake -DSOURCE=… -DSHA256=… -DDEST=… -P check_and_copy.cmake: copies SOURCE to DEST only when
# its SHA-256 is the pinned one, so no other build of a library is ever shipped.
if(NOT EXISTS "${SOURCE}")
  message(FATAL_ERROR "${SOURCE} is missing: run scripts/setup (npm ci)")
endif()
file(SHA256 "${SOURCE}" _actual)
if(NOT _actual STREQUAL SHA256)
  message(FATAL_ERROR "${SOURCE}: SHA-256 ${_actual}, expected ${SHA256}")
endif()
configure_file("${SOURCE}" "${DEST}" COPYONLY)
