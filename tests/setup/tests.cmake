# A clean clone set up and built with Debian 12's Node first on PATH (tests/setup/clean_clone.sh).
# Its build shares this machine's compiler cache, which the scratch home would otherwise hide.
if(NOT CMAKE_CROSSCOMPILING)
  find_program(ORVEN_CCACHE ccache)
  set(_ccache_dir "")
  if(ORVEN_CCACHE)
    execute_process(COMMAND ${ORVEN_CCACHE} -k cache_dir OUTPUT_VARIABLE _ccache_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  add_test(NAME setup_and_build_a_clean_clone_with_node_18
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/clean_clone.sh ${PROJECT_SOURCE_DIR}
            ${PROJECT_BINARY_DIR}/clean-clone)
  set_tests_properties(setup_and_build_a_clean_clone_with_node_18 PROPERTIES
    LABELS slow TIMEOUT 1800 ENVIRONMENT "CCACHE_DIR=${_ccache_dir}")
endif()
