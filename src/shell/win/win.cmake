# The Windows window: the web-view library loaded at run time (no import library, no SDK), the
# system's dialogs and the frame over Win32.
file(GLOB _win_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(orven_shell STATIC ${_win_sources} ${CMAKE_CURRENT_LIST_DIR}/../run.cpp)
target_link_libraries(orven_shell PUBLIC orven_shell_core PRIVATE dwmapi gdi32 ole32 shell32 uuid user32)
