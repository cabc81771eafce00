#pragma once
// How the web engine is set up for the machine it runs on: painted on the CPU where no GPU can
// draw, and its processes' memory kept small at rest.

#include <webkit2/webkit2.h>

namespace orven {

// Whether a GPU the engine can draw with is there for this user.
bool hardware_gl_available();

// The engine's environment, read by its processes when they start. Called before GTK starts.
void prepare_engine_environment(bool software_gl);

// Before GTK starts: painted on the CPU, the window itself has no use for GL.
void keep_gtk_off_gl(bool software_gl);

// The web view's settings for how it paints.
void tune_view(WebKitSettings* settings, bool software_gl);

// Loads the software GL driver on a thread of its own, so that it is in memory by the time the
// engine asks for it. That thread reads the environment: nothing may change it from then on.
void warm_gl_driver();

}  // namespace orven
