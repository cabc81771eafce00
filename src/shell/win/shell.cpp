// The window on Windows: the web-view library loaded from the program's folder, the page served
// by the loopback asset listener, the page bridge over two bound functions, and the frameless
// window's moving, resizing and minimum size over its HWND.

#include <windows.h>
#include <dwmapi.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "lib.hpp"
#include "platform/dynlib.hpp"
#include "platform/paths.hpp"
#include "shell/app_config.hpp"
#include "shell/asset_server.hpp"
#include "shell/facility.hpp"
#include "shell/bridge_message.hpp"
#include "shell/page_calls.hpp"
#include "shell/shell.hpp"
#include "shell/win/webview_api.hpp"
#include "shell/win/win_facilities.hpp"
#include "util/deploy.hpp"
#include "util/fs.hpp"
#include "util/log.hpp"

namespace orven {
namespace {

constexpr const char* kBridgeTemplate =
#include "shell_win_bridge.inc"
    ;
constexpr const char* kLibraryName = "libwebview.dll";
constexpr const char* kCallBinding = "__orven_call";
constexpr const char* kWindowBinding = "__orven_window";

[[noreturn]] void fail(const std::string& reason) {
    log_error("error while running application: " + reason);
    std::fflush(nullptr);
    std::_Exit(1);
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

class Win32Window : public CallingWindow {
  public:
    Win32Window(HWND hwnd, std::string label) : hwnd_(hwnd), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    void close() override { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }
    void minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
    void toggle_maximize() override { ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE); }

  private:
    HWND hwnd_;
    std::string label_;
};

struct Shell {
    AppState* state = nullptr;
    AppContext context;
    const WindowConfig* config = nullptr;
    std::shared_ptr<platform::DynamicLibrary> library;
    webview::Api api;
    webview::Handle view = nullptr;
    HWND hwnd = nullptr;
    WNDPROC library_proc = nullptr;
    std::unique_ptr<AssetServer> assets;
    std::string token = new_call_token();
    std::atomic<int> exit_status{0};
    // Set on the window's thread when the program is to end; read there alone.
    bool ending = false;
    std::unique_ptr<Win32Window> calling_window;
    std::vector<Facility> window_facilities;
};

Shell* g_shell = nullptr;

// Runs `task` on the window's thread; the library keeps the order of posted tasks. Once the
// program is to end, nothing more reaches the page: the library's loop still runs what was
// posted before it ends, and the page would act on an answer run there (after the updater
// started the installer: ask for a restart) while the program goes.
void post_to_main(std::function<void()> task) {
    if (g_shell == nullptr || g_shell->view == nullptr) return;
    auto* heap = new std::function<void()>(std::move(task));
    const int rc = g_shell->api.dispatch(
        g_shell->view,
        [](webview::Handle, void* arg) {
            auto* f = static_cast<std::function<void()>*>(arg);
            if (!g_shell->ending) (*f)();
            delete f;
        },
        heap);
    if (rc != webview::kOk) delete heap;
}

// One page call waiting for its answer. Whatever thread answers, the answer goes out on the
// window's thread in the order posted; a call dropped without an answer is rejected.
class PendingCall {
  public:
    explicit PendingCall(std::string id) : id_(std::move(id)) {}
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;
    ~PendingCall() {
        if (!answered_.exchange(true)) send(false, Json("the call ended without an answer"));
    }
    void answer(bool ok, const Json& value) {
        if (answered_.exchange(true)) return;
        send(ok, value);
    }

  private:
    void send(bool ok, const Json& value) {
        post_to_main([id = id_, ok, text = dump_compact(value)] {
            g_shell->api.answer(g_shell->view, id.c_str(), ok ? 0 : 1, text.c_str());
        });
    }
    std::string id_;
    std::atomic<bool> answered_{false};
};

// The page's arguments of a bound call: a JSON array.
Json arguments_of(const char* request) {
    try {
        Json args = Json::parse(request != nullptr ? request : "");
        if (args.is_array()) return args;
    } catch (const std::exception&) {
    }
    return Json::array();
}

void deliver_to_channel(std::uint64_t id, const Json& message) {
    const std::string script = "window.__ORVEN__&&window.__ORVEN__.__deliver(" +
                               std::to_string(id) + "," + dump_compact(message) + ")";
    post_to_main([script] { g_shell->api.eval(g_shell->view, script.c_str()); });
}

// __orven_call(body): body is the JSON text {token, cmd, args}.
void on_call(const char* id, const char* request, void* data) {
    Shell& shell = *static_cast<Shell*>(data);
    auto pending = std::make_shared<PendingCall>(id);
    const Json args = arguments_of(request);
    std::optional<BridgeCall> call;
    if (args.size() == 1 && args[0].is_string()) {
        call = bridge_call(args[0].get<std::string>(), shell.token);
    }
    // Only the bridge of the launcher's own page holds the token; any other document reaches
    // nothing, neither the back end nor a facility.
    if (!call) {
        log_line("[Shell] refused a call from outside the local page");
        pending->answer(false, Json("calls are accepted only from the local page"));
        return;
    }
    PageCallSite site{shell.context.permissions, shell.calling_window.get(), shell.state, true,
                      &shell.window_facilities, deliver_to_channel};
    route_page_call(site, call->cmd, std::move(call->args),
                    [pending](bool ok, const Json& value) { pending->answer(ok, value); },
                    std::move(call->faults));
}

// Starts the system's own move or size loop, as a press on that part of a frame would.
void begin_frame_drag(HWND hwnd, WPARAM hit) {
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, hit, MAKELPARAM(at.x, at.y));
}

// __orven_window(token, request): the frame requests of the bridge's mouse handlers.
void on_window(const char* id, const char* request, void* data) {
    Shell& shell = *static_cast<Shell*>(data);
    PendingCall pending(id);
    const Json args = arguments_of(request);
    if (args.size() != 2 || args[0] != shell.token || !args[1].is_string()) {
        log_line("[Shell] refused a window request from outside the local page");
        return pending.answer(false, Json("calls are accepted only from the local page"));
    }
    const std::string what = args[1].get<std::string>();
    struct Edge {
        const char* name;
        WPARAM hit;
    };
    static constexpr Edge kEdges[] = {{"resize-n", HTTOP},      {"resize-s", HTBOTTOM},
                                      {"resize-w", HTLEFT},     {"resize-e", HTRIGHT},
                                      {"resize-nw", HTTOPLEFT}, {"resize-ne", HTTOPRIGHT},
                                      {"resize-sw", HTBOTTOMLEFT}, {"resize-se", HTBOTTOMRIGHT}};
    if (what == "toggle-maximize") {
        shell.calling_window->toggle_maximize();
    } else if (what == "drag") {
        begin_frame_drag(shell.hwnd, HTCAPTION);
    } else {
        for (const auto& edge : kEdges) {
            if (what == edge.name && shell.config->resizable && !IsZoomed(shell.hwnd)) {
                begin_frame_drag(shell.hwnd, edge.hit);
            }
        }
    }
    pending.answer(true, nullptr);
}

UINT dpi_of(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT dpi = get_dpi != nullptr ? get_dpi(hwnd) : 0;
    return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int scaled(HWND hwnd, int logical) { return MulDiv(logical, static_cast<int>(dpi_of(hwnd)), 96); }

RECT work_area_of(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

// In front of the library's own window procedure: the frame is drawn by nobody (the client
// area is the whole window), a maximized window stays within the work area, and the window
// cannot be made smaller than the configured minimum.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Shell& shell = *g_shell;
    switch (message) {
        case WM_NCCALCSIZE:
            if (wparam == TRUE && !shell.config->decorations) {
                auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
                if (IsZoomed(hwnd)) params->rgrc[0] = work_area_of(hwnd);
                return 0;
            }
            break;
        case WM_GETMINMAXINFO: {
            const LRESULT result = CallWindowProcW(shell.library_proc, hwnd, message, wparam, lparam);
            auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
            if (shell.config->min_width > 0) {
                info->ptMinTrackSize.x = scaled(hwnd, shell.config->min_width);
            }
            if (shell.config->min_height > 0) {
                info->ptMinTrackSize.y = scaled(hwnd, shell.config->min_height);
            }
            return result;
        }
        default:
            break;
    }
    return CallWindowProcW(shell.library_proc, hwnd, message, wparam, lparam);
}

void shape_window(Shell& shell) {
    const WindowConfig& config = *shell.config;
    HWND hwnd = shell.hwnd;
    shell.library_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(window_proc)));
    shell.api.set_title(shell.view, config.title.c_str());

    LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    // The caption style stays for the system's snapping and minimize animation; the frame
    // itself is gone through WM_NCCALCSIZE.
    style |= WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const auto set = [&style](LONG_PTR bit, bool on) { style = on ? style | bit : style & ~bit; };
    set(WS_THICKFRAME, config.resizable);
    set(WS_MAXIMIZEBOX, config.maximizable && config.resizable);
    set(WS_MINIMIZEBOX, config.minimizable);
    SetWindowLongPtrW(hwnd, GWL_STYLE, style);
    if (!config.closable) EnableMenuItem(GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_GRAYED);
    if (config.shadow && !config.decorations) {
        const MARGINS margins{0, 0, 0, 1};  // the system's shadow around the frameless window
        DwmExtendFrameIntoClientArea(hwnd, &margins);
    }

    const int width = scaled(hwnd, config.width), height = scaled(hwnd, config.height);
    const RECT work = work_area_of(hwnd);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    UINT flags = SWP_NOZORDER | SWP_FRAMECHANGED;
    if (config.center) {
        x = work.left + ((work.right - work.left) - width) / 2;
        y = work.top + ((work.bottom - work.top) - height) / 2;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(hwnd, nullptr, x, y, width, height, flags);
    if (config.visible) {
        ShowWindow(hwnd, config.maximized ? SW_SHOWMAXIMIZED : SW_SHOW);
        if (config.focus) SetForegroundWindow(hwnd);
    } else {
        ShowWindow(hwnd, SW_HIDE);
    }
}

std::string bridge_script(const Shell& shell) {
    std::string script = kBridgeTemplate;
    const auto put = [&script](std::string_view mark, const std::string& value) {
        const auto at = script.find(mark);
        if (at != std::string::npos) script.replace(at, mark.size(), value);
    };
    put("/*ORVEN_ORIGIN*/''", dump_compact(Json(shell.assets->origin())));
    put("/*ORVEN_TOKEN*/''", dump_compact(Json(shell.token)));
    put("/*ORVEN_DEPLOY*/null", dump_compact(deploy_settings()));
    return script;
}

// The library from the program's own folder, every function looked up before any is called.
void load_library(Shell& shell) {
    const auto self = platform::executable_path();
    if (!self) fail("the program's own folder is unknown");
    const auto path = self->parent_path() / kLibraryName;
    auto opened = platform::DynamicLibrary::open(path);
    if (auto* error = std::get_if<std::string>(&opened)) {
        fail("the web-view library " + path.string() + " could not be loaded: " + *error);
    }
    shell.library = std::get<std::shared_ptr<platform::DynamicLibrary>>(opened);
    std::string error;
#define ORVEN_LOOK_UP(member, name)                                                         \
    shell.api.member =                                                                      \
        reinterpret_cast<decltype(shell.api.member)>(shell.library->symbol(name, error));   \
    if (shell.api.member == nullptr) {                                                      \
        fail(std::string("the web-view library ") + kLibraryName + " lacks " + name + ": " + \
             error);                                                                        \
    }
    ORVEN_WEBVIEW_SYMBOLS(ORVEN_LOOK_UP)
#undef ORVEN_LOOK_UP
}

// The program's arguments in UTF-8, read from the command line as the system holds it: the C
// runtime's argv is in the ANSI code page, which cannot hold every name (a Cyrillic folder on a
// Western system), and the installer's restart hands them on.
std::vector<std::string> program_arguments_of(int argc, char** argv) {
    int n = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide_argv == nullptr) return {argv, argv + argc};
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(path_utf8(std::filesystem::path(wide_argv[i])));
    LocalFree(wide_argv);
    return args;
}

// The web engine keeps its profile in the launcher's own local folder, apart from any browser's.
void choose_profile_folder(const AppContext& context) {
    if (GetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", nullptr, 0) != 0) return;
    wchar_t local[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    const std::wstring folder =
        std::wstring(local) + L"\\" + wide(context.config->identifier) + L"\\webview";
    SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", folder.c_str());
}

}  // namespace

int run_shell(AppState& state, int argc, char** argv) {
    set_program_arguments(program_arguments_of(argc, argv));
    Shell shell;
    shell.state = &state;
    try {
        shell.context = build_app_context();
    } catch (const std::exception& e) {
        fail(e.what());
    }
    shell.config = &shell.context.config->windows.front();
    load_library(shell);
    try {
        shell.assets = std::make_unique<AssetServer>(*shell.context.assets);
    } catch (const std::exception& e) {
        fail(std::string("the page's local listener could not start: ") + e.what());
    }
    choose_profile_folder(shell.context);
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#ifdef NDEBUG
    const int devtools = 0;
#else
    const int devtools = 1;
#endif
    shell.view = shell.api.create(devtools, nullptr);
    if (shell.view == nullptr) {
        fail("the web view could not be created: the Microsoft Edge WebView2 Runtime is missing "
             "or failed to start (install it from Microsoft and start the launcher again)");
    }
    shell.hwnd = static_cast<HWND>(shell.api.get_window(shell.view));
    if (shell.hwnd == nullptr) fail("the web view has no window");
    g_shell = &shell;
    shell.calling_window = std::make_unique<Win32Window>(shell.hwnd, shell.config->label);
    shell.window_facilities = window_facilities(shell.hwnd);
    set_exit_handler([](int status) {
        post_to_main([status] {
            g_shell->exit_status = status;
            g_shell->ending = true;
            g_shell->api.terminate(g_shell->view);
        });
    });
    shape_window(shell);
    fill_client_slots();

    // Bound first: the bridge script reaches the bound functions once the page calls.
    shell.api.bind(shell.view, kCallBinding, on_call, &shell);
    shell.api.bind(shell.view, kWindowBinding, on_window, &shell);
    shell.api.init(shell.view, bridge_script(shell).c_str());
    const std::string& url = shell.config->url;
    const std::string start = shell.assets->origin() + (url.starts_with("/") ? url : "/" + url);
    shell.api.navigate(shell.view, start.c_str());
    shell.api.run(shell.view);
    // No shutdown step, as on Linux: the settings are on disk, and waiting for workers still
    // inside a server query would only delay the end.
    std::fflush(nullptr);
    std::_Exit(shell.exit_status);
}

}  // namespace orven
