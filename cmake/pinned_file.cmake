# orven_pinned_file(<source> <sha256> <dest>): a build step that places a file of a pinned npm
# package at <dest> once its bytes are the pinned ones; any other file stops the build.
set(_orven_check_and_copy ${CMAKE_CURRENT_LIST_DIR}/check_and_copy.cmake)
function(orven_pinned_file source sha256 dest)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} is missing: run scripts/setup (npm ci)")
  endif()
  get_filename_component(_name ${dest} NAME)
  add_custom_command(OUTPUT ${dest}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DSHA256=${sha256} -DDEST=${dest}
            -P ${_orven_check_and_copy}
    DEPENDS ${source} ${_orven_check_and_copy}
    COMMENT "Checking and placing ${_name}"
    VERBATIM)
endfunction()
