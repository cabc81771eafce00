// The web engine's set-up for this machine.

#include "shell/gtk/engine_tuning.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"

namespace orven {
namespace {

// The libraries loaded into this process so far.
std::vector<std::string> loaded_libraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    return names;
}

}  // namespace

// A GPU the engine can draw with shows as a DRM render node this user may open; Mesa's
// software rasterizer is all that is left without one (or when told to use nothing else).
bool hardware_gl_available() {
    const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (software != nullptr && *software != '\0' && std::strcmp(software, "0") != 0) return false;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (dir == nullptr) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir)) {
        if (!g_str_has_prefix(name, "renderD")) continue;
        gchar* node = g_build_filename("/dev/dri", name, nullptr);
        const int fd = open(node, O_RDWR | O_CLOEXEC);
        g_free(node);
        if (fd >= 0) {
            close(fd);
            found = true;
            break;
        }
    }
    g_dir_close(dir);
    return found;
}

// Read by the engine's processes when they start. Each saves the web process memory that the
// window at rest would otherwise hold; none of it reaches the programs the launcher starts.
void prepare_engine_environment(bool software_gl) {
    // The page's scripts are small and run seldom: the interpreter serves them, and the web
    // process keeps none of the JIT's code and profiles (about 8 MiB). The regular expressions
    // keep their JIT: without it the page's start takes some 50 ms longer for 2 MiB less.
    platform::set_engine_environment("JSC_useBaselineJIT", "0");
    // Large blocks (decoded images, paint buffers) go back to the system when freed, rather
    // than stay in the heap once glibc's adaptive threshold has grown past them (about 7 MiB).
    platform::set_engine_environment("MALLOC_MMAP_THRESHOLD_", "131072");
    // Without a GPU the page is painted on the CPU and handed over in shared memory; the GPU
    // buffer path would only cost the window process its setup (about 5 MiB).
    if (software_gl) {
        platform::set_engine_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    }
}

// Loading the page, the engine first opens the GL driver, and only then tells its web process
// to start; without a GPU that driver is Mesa's software rasterizer with its LLVM, some 150 ms
// of loading. Opened here on a thread of its own once GTK has started (GTK sets variables of
// its own in its start), and kept loaded, it is in memory by the time the engine asks for it.
void warm_gl_driver() {
    std::thread([] {
        void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (egl == nullptr) return;
        using GetDisplay = void* (*)(unsigned, void*, const std::intptr_t*);
        using Initialize = unsigned (*)(void*, int*, int*);
        using Terminate = unsigned (*)(void*);
        auto get_display = reinterpret_cast<GetDisplay>(dlsym(egl, "eglGetPlatformDisplay"));
        auto initialize = reinterpret_cast<Initialize>(dlsym(egl, "eglInitialize"));
        auto terminate = reinterpret_cast<Terminate>(dlsym(egl, "eglTerminate"));
        if (get_display == nullptr || initialize == nullptr || terminate == nullptr) return;
        constexpr unsigned kSurfacelessPlatform = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA
        void* display = get_display(kSurfacelessPlatform, nullptr, nullptr);
        if (display == nullptr) return;
        const auto before = loaded_libraries();
        if (initialize(display, nullptr, nullptr) == 0) return;
        // What the driver brought in stays: the display goes, its libraries do not.
        for (const auto& name : loaded_libraries()) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
            }
        }
        terminate(display);
    }).detach();
}

// Left on, GTK's look at the display's GL visuals loads Mesa's software rasterizer (LLVM and
// all) before the page can start.
void keep_gtk_off_gl(bool software_gl) {
    if (software_gl && std::getenv("GDK_GL") == nullptr) {
        platform::set_environment("GDK_GL", "disable");
    }
}

// Composited through software GL, every animation frame redraws the whole window; painting
// without compositing redraws only what changed, at a fraction of the CPU and memory.
void tune_view(WebKitSettings* settings, bool software_gl) {
    if (software_gl) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
}

}  // namespace orven
