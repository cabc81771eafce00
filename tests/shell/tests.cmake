# The shell's headless suite links the GTK-free layer.
if(TARGET test_shell AND TARGET orven_shell_core)
  target_link_libraries(test_shell PRIVATE orven_shell_core)
endif()

# The real program under WebKitWebDriver, on a virtual display of its own.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32)
  find_program(ORVEN_XVFB_RUN xvfb-run)
  find_program(ORVEN_NODE node)
  if(ORVEN_XVFB_RUN AND ORVEN_NODE)
    add_test(NAME shell_real_program
      COMMAND ${ORVEN_XVFB_RUN} -a -s "-screen 0 1920x1080x24"
              ${ORVEN_NODE} --test ${PROJECT_SOURCE_DIR}/tests/e2e-shell/)
    set_tests_properties(shell_real_program PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts")
  endif()
endif()
