# The shell's headless suite links the GTK-free layer.
if(TARGET test_shell AND TARGET orven_shell_core)
  target_link_libraries(test_shell PRIVATE orven_shell_core)
endif()
