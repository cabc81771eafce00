// Apart from the rest of the window: the X11 headers define names (None, Status) that clash
// with the program's own.

#include "shell/gtk/front.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace orven {

// The X server's own time lets the window manager take the request as a fresh one rather than
// a window stealing the focus.
void bring_to_front(GtkWindow* window, const std::string& startup_id) {
    if (!startup_id.empty()) gtk_window_set_startup_id(window, startup_id.c_str());
    gtk_window_deiconify(window);
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
        time = gdk_x11_get_server_time(gdk_window);
    }
#endif
    gtk_window_present_with_time(window, time);
}

}  // namespace orven
