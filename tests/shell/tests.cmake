# The shell's headless suite links the GTK-free layer.
if(TARGET test_shell AND TARGET orven_shell_core)
  target_link_libraries(test_shell PRIVATE orven_shell_core)
endif()

# The real program under WebKitWebDriver, on a virtual display of its own.
if(TARGET orven-launcher AND TARGET orven_shell AND NOT WIN32)
  orven_display_test(shell_real_program ${PROJECT_SOURCE_DIR}/tests/e2e-shell/shell.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts")
  # Two starts with one home, under a window manager (fake_steam: tests/workshop/tests.cmake).
  orven_display_test(shell_one_launcher ${PROJECT_SOURCE_DIR}/tests/e2e-shell/one_launcher.test.mjs
    TIMEOUT 300
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_FAKE_STEAM=$<TARGET_FILE:fake_steam>;ORVEN_ARTIFACT_DIR=${PROJECT_BINARY_DIR}/artifacts/one-launcher")
  # Preloaded into the program: its environment's changes, each with its thread count. Plain C,
  # outside the sanitizers (their runtime must come first among the libraries).
  add_library(env_journal MODULE ${PROJECT_SOURCE_DIR}/tests/support/env_journal.c)
  target_compile_options(env_journal PRIVATE -fno-sanitize=all)
  target_link_options(env_journal PRIVATE -fno-sanitize=all)
  target_link_libraries(env_journal PRIVATE ${CMAKE_DL_LIBS})
  # Second starts that must end visibly: a stopped first, one that cannot listen, raced starts.
  orven_display_test(shell_second_start ${PROJECT_SOURCE_DIR}/tests/e2e-shell/second_start.test.mjs
    TIMEOUT 600
    ENVIRONMENT "ORVEN_LAUNCHER=$<TARGET_FILE:orven-launcher>;ORVEN_ENV_JOURNAL_LIB=$<TARGET_FILE:env_journal>")
endif()
